#include "Replug.h"

namespace cli {

namespace {

QString At(std::int64_t ms) {
    return QString("%1 s").arg(static_cast<double>(ms) / 1000.0, 7, 'f', 1);
}

} // namespace

TReplug::TReplug(TDongleSession& session, TOutput& out)
    : Session(session), Out(out),
      Watch(
          session.Dongle(), [&session] { return session.TryOpen(); },
          [](bool askPort) { return DiagnoseDongle(DongleChoice(), askPort); }) {
    Watch.Started(TDongleWatch::TClock::now());
}

std::optional<QJsonObject> TReplug::Service(std::int64_t ms) {
    return Said(Watch.Service(TDongleWatch::TClock::now()), ms);
}

std::optional<QJsonObject> TReplug::LineChecked(std::int64_t ms) {
    return Said(Watch.LineChecked(Session.Status(), TDongleWatch::TClock::now()), ms);
}

std::optional<QJsonObject> TReplug::Said(TDongleWatch::TChange change, std::int64_t ms) {
    QJsonObject event{{"ms", static_cast<qint64>(ms)}};
    switch (change) {
    case TDongleWatch::TChange::None:
        return std::nullopt;
    case TDongleWatch::TChange::Unplugged:
        Out.Print(QString("%1  dongle unplugged: waiting for it").arg(At(ms)));
        event["dongle"] = "unplugged";
        return event;
    case TDongleWatch::TChange::Opened:
        Out.Print(QString("%1  dongle plugged in: opened").arg(At(ms)));
        event["dongle"] = "opened";
        return event;
    case TDongleWatch::TChange::NotOpened: {
        const TProblemText why = ProblemText(Out, Watch.Diagnosis());
        Out.Print(QString("%1  dongle not opened: %2").arg(At(ms), why.Text));
        event["dongle"] = "not opened";
        event["entry"] = static_cast<int>(why.Entry);
        event["reason"] = why.Text;
        return event;
    }
    }
    return std::nullopt;
}

void TReplug::ReportAway() {
    // Unplugged, or plugged in and not answering yet: not asked why so far.
    const TDongleDiagnosis why = Watch.Diagnosis().Problem != TDongleProblem::None
                                     ? Watch.Diagnosis()
                                     : DiagnoseDongle(DongleChoice());
    const TProblemText text = ProblemText(Out, why);
    Out.ReportFailure(text.Entry, text.Text);
}

} // namespace cli
