/*
 * Turns each change the dongle watch sees into one printed line and one JSON event, stamped with
 * the caller's milliseconds since the start of the run.
 */
#include "Replug.h"

#include "TextFormat.h"

namespace cli {

namespace {

std::string At(std::int64_t ms) {
    // 1234 ms gives "1.2", padded on the left to seven columns and followed by " s".
    return qorfmt::PadLeft(qorfmt::Fixed(static_cast<double>(ms) / 1000.0, 1), 7) + " s";
}

} // namespace

// The watch reopens through session.TryOpen and diagnoses with the current --dongle choice. Both
// lambdas hold the session by reference, so the session must outlive this object.
TReplug::TReplug(TDongleSession& session, TOutput& out)
    : Session(session), Out(out),
      Watch(
          session.Dongle(), [&session] { return session.TryOpen(); },
          [](bool askPort) { return DiagnoseDongle(DongleChoice(), askPort); }) {
    Watch.Started(TDongleWatch::TClock::now());
}

std::optional<TJson> TReplug::Service(std::int64_t ms) {
    return Said(Watch.Service(TDongleWatch::TClock::now()), ms);
}

std::optional<TJson> TReplug::LineChecked(std::int64_t ms) {
    return Said(Watch.LineChecked(Session.Status(), TDongleWatch::TClock::now()), ms);
}

std::optional<TJson> TReplug::Said(TDongleWatch::TChange change, std::int64_t ms) {
    TJson event{{"ms", ms}};
    switch (change) {
    case TDongleWatch::TChange::None:
        return std::nullopt;
    case TDongleWatch::TChange::Unplugged:
        Out.Print(At(ms) + "  dongle unplugged: waiting for it");
        event["dongle"] = "unplugged";
        return event;
    case TDongleWatch::TChange::Opened:
        Out.Print(At(ms) + "  dongle plugged in: opened");
        event["dongle"] = "opened";
        return event;
    // Besides the printed line, the event carries the table entry number and the reason in the
    // chosen language.
    case TDongleWatch::TChange::NotOpened: {
        const TProblemText why = ProblemText(Out, Watch.Diagnosis());
        Out.Print(At(ms) + "  dongle not opened: " + why.Text);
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
    // The watch's own diagnosis is used when it found a problem; otherwise a fresh one is made for
    // the current choice.
    const TProblemText text = ProblemText(Out, why);
    Out.ReportFailure(text.Entry, text.Text);
}

} // namespace cli
