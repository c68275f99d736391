#include "Progress.h"

#include "Output.h"
#include "TextFormat.h"

#include <algorithm>

namespace cli {

namespace {

constexpr long BarWidth = 30;

} // namespace

TProgress::TProgress(std::string title) : Title(std::move(title)), Terminal(IsTerminal(2)) {}

TProgress::~TProgress() {
    Finish();
}

void TProgress::Update(long done, long total, const std::string& label) {
    if (!Terminal) {
        if (label != LastLabel) WriteErr(qorfmt::Arg("%1: %2\n", Title, label));
        LastLabel = label;
        return;
    }
    std::string line = "\r\x1b[K" + Title + ' ';
    std::string shownLabel = label;
    if (total > 0) {
        const long shown = std::clamp(done, 0L, total);
        const long filled = shown * BarWidth / total;
        const std::string percent = std::to_string(shown * 100 / total) + '%';
        line += '[' + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(BarWidth - filled), '-') + "] " +
                qorfmt::PadLeft(percent, 4);
        // A label that only says the percentage again is not written twice.
        if (qorfmt::Trimmed(shownLabel) == percent) shownLabel.clear();
        if (!shownLabel.empty()) line += ' ';
    }
    WriteErr(line + shownLabel);
    Drawn = true;
}

void TProgress::Finish() {
    // The bar goes, so that results on the same terminal start on a clean line.
    if (Drawn) WriteErr("\r\x1b[K");
    Drawn = false;
}

} // namespace cli
