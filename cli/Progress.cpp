#include "Progress.h"

#include "Output.h"

#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {

constexpr long BarWidth = 30;

volatile std::sig_atomic_t InterruptFlag = 0;

extern "C" void OnInterrupt(int) {
    InterruptFlag = 1;
}

} // namespace

TProgress::TProgress(QString title) : Title(std::move(title)), Terminal(::isatty(2) == 1) {}

TProgress::~TProgress() {
    Finish();
}

void TProgress::Update(long done, long total, const QString& label) {
    if (!Terminal) {
        if (label != LastLabel) WriteErr(QString("%1: %2\n").arg(Title, label));
        LastLabel = label;
        return;
    }
    QString line = QStringLiteral("\r\x1b[K") + Title + QLatin1Char(' ');
    QString shownLabel = label;
    if (total > 0) {
        const long shown = std::clamp(done, 0L, total);
        const long filled = shown * BarWidth / total;
        const QString percent = QString::number(shown * 100 / total) + QLatin1Char('%');
        line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                QString(BarWidth - filled, QLatin1Char('-')) + QStringLiteral("] ") +
                percent.rightJustified(4);
        // A label that only says the percentage again is not written twice.
        if (shownLabel.trimmed() == percent) shownLabel.clear();
        if (!shownLabel.isEmpty()) line += QLatin1Char(' ');
    }
    WriteErr(line + shownLabel);
    Drawn = true;
}

void TProgress::Finish() {
    // The bar goes, so that results on the same terminal start on a clean line.
    if (Drawn) WriteErr(QStringLiteral("\r\x1b[K"));
    Drawn = false;
}

TInterrupt::TInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // An exchange under way finishes; the work stops between exchanges.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < Signals.size(); ++i)
        sigaction(Signals[i], &action, &Old[i]);
}

TInterrupt::~TInterrupt() {
    for (std::size_t i = 0; i < Signals.size(); ++i)
        sigaction(Signals[i], &Old[i], nullptr);
}

bool TInterrupt::Requested() {
    return InterruptFlag != 0;
}

} // namespace cli
