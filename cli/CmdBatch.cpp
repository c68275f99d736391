// batch: a profile applied to several pairs at once, one worker thread per dongle (the dongles are
// independent lines), a progress line per pair and a JSON line per pair in the record. With
// --wait, units are served one after the other as they come until the run is stopped.
//
// Each worker owns its TQorKiv and status words and produces only plain results; every text, the
// record and the output are made on the main thread, which waits (TBatchWake) for the workers'
// wake-up, the device arrivals and the signals that stop the run.
#include "Commands.h"
#include "DeviceArrivals.h"
#include "DongleDiagnosis.h"
#include "LinkTick.h"
#include "OutputFile.h"
#include "ProfileFile.h"
#include "ProfileOutput.h"
#include "Progress.h"
#include "RegularFile.h"
#include "Session.h"
#include "TextTable.h"
#include "Wipe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace cli {

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A dongle plugged in answers a moment after its node appears: opens are tried this long.
constexpr auto ArrivalWindow = 5000ms;
constexpr auto OpenRetryPause = 250ms;
// How often a served pair's remote unit is asked whether it is still there (--wait).
constexpr auto UnitLookPause = 250ms;
// A record larger than this is not read for the units it holds.
constexpr std::size_t RecordSizeMax = 64u * 1024 * 1024;

// What the run shares with its workers: the stop flag, and the units already recorded.
class TBatchShared {
public:
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        Changed.notify_all();
    }
    bool Stopped() const {
        const std::lock_guard<std::mutex> lock(Mutex);
        return Stopping;
    }
    // Waits `pause` or until the run stops; true when it stops.
    bool PauseOrStop(std::chrono::milliseconds pause) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_for(lock, pause, [this] { return Stopping; });
    }

    // A unit that got the profile: its dongle's serial and the address it was given.
    void Recorded(const std::string& serial, std::uint32_t address) {
        const std::lock_guard<std::mutex> lock(Mutex);
        Done.insert({serial, address});
    }
    bool IsRecorded(const std::string& serial, std::uint32_t address) const {
        const std::lock_guard<std::mutex> lock(Mutex);
        return Done.count({serial, address}) != 0;
    }
    int NextNumber() { return Number.fetch_add(1); }
    void FirstNumber(int first) { Number = first; }

private:
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Stopping = false;
    std::set<std::pair<std::string, std::uint32_t>> Done;
    std::atomic<int> Number{1};
};

enum class TEventKind : std::uint8_t {
    Opened,   // the dongle answers
    Step,     // a step of the profile begins
    Percent,  // a programming run's progress
    Finished, // a pair was served
    Already,  // a unit already recorded with this result
    Waiting,  // --wait: the next unit is awaited on this dongle
    Gone,     // the worker ends: its dongle went away, did not open, or the run stops
};

struct TPairResult {
    std::string Serial;
    std::optional<int> Number;
    std::int64_t StartedEpochMs = 0;
    std::int64_t DurationMs = 0;
    bool Opened = false;
    TDongleDiagnosis Why; // when it did not open
    TProfileOutcome Outcome;
};

struct TEvent {
    TEvent(std::size_t worker, TEventKind kind) : Worker(worker), Kind(kind) {}
    std::size_t Worker = 0;
    TEventKind Kind = TEventKind::Opened;
    TProfileStep Step = TProfileStep::Channel;
    int Percent = 0;
    std::uint32_t Address = 0;
    std::shared_ptr<TPairResult> Result;
};

// Events from the workers to the main thread, which a TBatchWake wakes.
class TEventQueue {
public:
    explicit TEventQueue(TBatchWake& wake) : Wake(wake) {}

    void Post(TEvent event) {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Events.push_back(std::move(event));
        }
        Wake.Post();
    }
    std::deque<TEvent> Take() {
        const std::lock_guard<std::mutex> lock(Mutex);
        return std::exchange(Events, {});
    }

private:
    TBatchWake& Wake;
    std::mutex Mutex;
    std::deque<TEvent> Events;
};

struct TBatchSetup {
    TProfile Profile;
    TNumberingPlan Plan;
    std::string Pin;
    bool Wait = false;
};

// One dongle's worker.
class TPairWorker {
public:
    TPairWorker(std::size_t index, std::string serial, std::optional<int> number,
                const TBatchSetup& setup, TBatchShared& shared, TEventQueue& queue)
        : Index(index), Serial(std::move(serial)), Number(number), Setup(setup), Shared(shared),
          Queue(queue) {}

    void Run() {
        TQorKiv dongle(&DongleStatus);
        TFtdiChoice choice;
        choice.Serial = Serial;
        dongle.Choose(choice);
        if (!OpenWithin(dongle, Setup.Wait ? ArrivalWindow : 0ms)) {
            if (!Setup.Wait) {
                auto result = NewResult();
                result->Why = DiagnoseDongle(choice);
                Finish(result);
            }
            Post(TEventKind::Gone);
            return;
        }
        Post(TEventKind::Opened);
        while (!Shared.Stopped()) {
            if (!ServeOnce(dongle) || !Setup.Wait) break;
            Post(TEventKind::Waiting);
            if (!AwaitNextUnit(dongle)) break;
        }
        Post(TEventKind::Gone);
    }

    std::size_t Index;
    std::string Serial;

private:
    bool OpenWithin(TQorKiv& dongle, std::chrono::milliseconds window) {
        const auto until = TClock::now() + window;
        while (!dongle.Open()) {
            if (TClock::now() >= until || Shared.PauseOrStop(OpenRetryPause)) return false;
        }
        return true;
    }

    // The unit answers again after it was away: a unit powered on, or another put in its place.
    // False when the run stops or the dongle went away.
    bool AwaitNextUnit(TQorKiv& dongle) {
        bool away = false;
        while (!Shared.PauseOrStop(UnitLookPause)) {
            // Gone, it is called back to the link, as the link supervision calls it; a unit that
            // answers again comes back linked.
            const bool answers = away ? dongle.ConnectRemote(false) : dongle.RemoteAnswers();
            if (DongleLineGone(DongleStatus)) return false;
            if (answers && away) return true;
            away = !answers;
        }
        return false;
    }

    // Applies the profile to the pair, unless it is recorded with this result already. False
    // when the dongle went away.
    bool ServeOnce(TQorKiv& dongle) {
        if (Setup.Wait) {
            const TPairSettings pair = ReadPairSettings(dongle);
            if (pair.HasRemote && Shared.IsRecorded(Serial, pair.Remote.Address) &&
                PlanProfile(Setup.Profile, pair, {}, false).empty()) {
                TEvent event{Index, TEventKind::Already};
                event.Address = pair.Remote.Address;
                Queue.Post(std::move(event));
                return !DongleLineGone(DongleStatus);
            }
        }
        auto result = NewResult();
        result->Opened = true;
        if (!result->Number && Setup.Plan.Any()) result->Number = Shared.NextNumber();
        const TPlanned planned = result->Number ? PlanFor(Setup.Plan, *result->Number) : TPlanned{};
        const TMessage planRefusal =
            result->Number ? CheckPlan(Setup.Plan, *result->Number) : TMessage{};
        if (planRefusal) {
            result->Outcome.Before = ReadPairSettings(dongle);
            result->Outcome.After = result->Outcome.Before;
            result->Outcome.Message = planRefusal;
        } else {
            TProfileHooks hooks;
            hooks.Step = [this](TProfileStep step) {
                TEvent event{Index, TEventKind::Step};
                event.Step = step;
                Queue.Post(std::move(event));
            };
            hooks.Programming.Progress = [this](int percent) {
                TEvent event{Index, TEventKind::Percent};
                event.Percent = percent;
                Queue.Post(std::move(event));
            };
            hooks.StopRequested = [this] { return Shared.Stopped(); };
            result->Outcome =
                ApplyProfile(dongle, Setup.Profile, planned, Setup.Pin, &ProgrammerStatus, hooks);
        }
        Finish(result);
        return !DongleLineGone(DongleStatus);
    }

    std::shared_ptr<TPairResult> NewResult() {
        auto result = std::make_shared<TPairResult>();
        result->Serial = Serial;
        result->Number = std::exchange(Number, std::nullopt);
        result->StartedEpochMs = qorfmt::NowEpochMs();
        Start = TClock::now();
        return result;
    }
    void Finish(const std::shared_ptr<TPairResult>& result) {
        result->DurationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start).count();
        TEvent event{Index, TEventKind::Finished};
        event.Result = result;
        Queue.Post(std::move(event));
    }
    void Post(TEventKind kind) { Queue.Post(TEvent{Index, kind}); }

    std::optional<int> Number; // given by the order of --dongle; drawn as units come otherwise
    const TBatchSetup& Setup;
    TBatchShared& Shared;
    TEventQueue& Queue;
    std::uint32_t DongleStatus = 0;
    std::uint32_t ProgrammerStatus = 0;
    TClock::time_point Start;
};

// The units a record holds with a good result: their dongle and the address they were given.
void ReadRecorded(const std::string& path, TBatchShared& shared) {
    std::vector<std::uint8_t> data;
    if (qorline::ReadRegularFile(qorfmt::PathOfUtf8(path), RecordSizeMax, data) !=
        qorline::TFileRead::Ok)
        return;
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    for (const std::string& line : qorfmt::Split(text, '\n')) {
        // A line cut short or made by hand is no record of a unit.
        const TJson record = TJson::parse(line, nullptr, false);
        if (!record.is_object() || record.value("result", TJson()) != "ok") continue;
        const TJson dongle = record.value("dongle", TJson());
        const TJson address = record.value("remoteAddress", TJson());
        shared.Recorded(dongle.is_string() ? dongle.get<std::string>() : std::string(),
                        address.is_number() ? static_cast<std::uint32_t>(address.get<double>())
                                            : 0u);
    }
}

// The serial numbers of the dongles plugged in.
std::vector<std::string> DonglesPluggedIn() {
    std::vector<std::string> serials;
    for (const auto& d : TQorFtdi::ListDevices().Devices)
        if (d.Description.find(TQorKiv::DongleDescription) != std::string::npos &&
            !d.Serial.empty())
            serials.push_back(d.Serial);
    return serials;
}

class TBatchRun {
public:
    TBatchRun(const TInvocation& call, const TBatchSetup& setup, const std::string& profilePath)
        : Call(call), Setup(setup), ProfilePath(profilePath) {}

    ~TBatchRun() {
        Shared.Stop();
        for (auto& thread : Threads)
            if (thread.joinable()) thread.join();
    }

    // --wait: the units the record holds already, and the dongles to serve (none: any).
    void Prepare(const std::string& record, const std::vector<std::string>& serials) {
        ReadRecorded(record, Shared);
        Chosen.insert(serials.begin(), serials.end());
    }

    // Runs until every worker has ended (with --wait: until the run is stopped).
    int Run(const std::vector<std::string>& serials, qorline::TAppendFile& record) {
        Record = &record;
        Shared.FirstNumber(Setup.Plan.First);
        if (Setup.Wait) {
            Arrivals = std::make_unique<qorline::TDeviceArrivals>();
            StartPluggedIn();
        } else {
            int n = Setup.Plan.First;
            for (const std::string& serial : serials)
                Start(serial, Setup.Plan.Any() ? std::optional(n++) : std::nullopt);
        }
        while (Running > 0 || (Setup.Wait && !Shared.Stopped())) {
            Wake.Wait(Arrivals.get());
            if (TInterrupt::Requested() && !Shared.Stopped()) {
                Progress("stopping");
                Shared.Stop();
            }
            for (TEvent& event : Queue.Take())
                Handle(event);
            if (Arrivals && !Shared.Stopped() && Arrivals->TakeArrivals()) StartPluggedIn();
        }
        Call.Out.Data()["pairs"] = Pairs;
        Call.Out.Print(qorfmt::Arg("Pairs: %1, succeeded: %2, failed: %3.", Succeeded + FailedCount,
                                   Succeeded, FailedCount));
        if (!RecordOk) return ExitFailed;
        return FailedCount == 0 ? ExitOk : ExitFailed;
    }

private:
    // Workers started here do not take the signals that stop the run: the main thread gets them
    // and its wait ends.
    void Start(const std::string& serial, std::optional<int> number) {
        Workers.push_back(
            std::make_unique<TPairWorker>(Workers.size(), serial, number, Setup, Shared, Queue));
        Busy.insert(serial);
        ++Running;
        TPairWorker* worker = Workers.back().get();
        Threads.push_back(Wake.StartWorker([worker] { worker->Run(); }));
    }

    // --wait: a worker for every dongle plugged in that has none, among those chosen.
    void StartPluggedIn() {
        for (const std::string& serial : DonglesPluggedIn()) {
            if (Busy.count(serial) != 0) continue;
            if (!Chosen.empty() && Chosen.count(serial) == 0) continue;
            Start(serial, std::nullopt);
        }
    }

    std::string Label(std::size_t worker) const { return Workers[worker]->Serial; }
    void Progress(const std::string& text) { WriteErr("batch: " + text + "\n"); }

    void Handle(const TEvent& event) {
        const std::string who = Label(event.Worker);
        switch (event.Kind) {
        case TEventKind::Opened:
            Progress(who + ": open");
            break;
        case TEventKind::Step:
            Progress(who + ": " + Call.Out.Text(ProfileStepEntry(event.Step)));
            break;
        case TEventKind::Percent:
            if (event.Percent % 10 == 0) Progress(who + ": " + std::to_string(event.Percent) + "%");
            break;
        case TEventKind::Already: {
            const std::string line = qorfmt::Arg("%1: %2: %3", who, AddressText(event.Address),
                                                 Call.Out.Text(TText::ProfileAlreadyRecorded));
            Progress(line);
            Call.Out.Print(line);
            break;
        }
        case TEventKind::Waiting:
            Progress(who + ": waiting for the next unit");
            break;
        case TEventKind::Gone:
            Progress(who + (Setup.Wait ? ": let go" : ": finished"));
            Busy.erase(Workers[event.Worker]->Serial);
            --Running;
            // Plugged back before its worker found it gone: no arrival is left to serve it.
            if (Setup.Wait && !Shared.Stopped()) StartPluggedIn();
            break;
        case TEventKind::Finished:
            Finished(*event.Result);
            break;
        }
    }

    void Finished(const TPairResult& result) {
        const TProfileOutcome& outcome = result.Outcome;
        const bool ok = result.Opened && !outcome.Failed();
        std::string message;
        TText entry = outcome.Message.Entry;
        if (!result.Opened) {
            const TProblemText why = ProblemText(Call.Out, result.Why);
            message = why.Text;
            entry = why.Entry;
        } else {
            message = MessageOf(Call.Out, outcome.Message);
        }
        const TPairSettings& last = outcome.After.HasRemote ? outcome.After : outcome.Before;
        const TJson line{
            {"time", qorfmt::UtcIsoTimeMs(result.StartedEpochMs)},
            {"dongle", result.Serial},
            {"number", result.Number ? TJson(*result.Number) : TJson()},
            {"profile", ProfilePath},
            {"remoteAddress",
             last.HasRemote ? TJson(static_cast<std::int64_t>(last.Remote.Address)) : TJson()},
            {"before", PairSettingsJson(outcome.Before)},
            {"after", PairSettingsJson(outcome.After)},
            {"steps", ProfileStepsJson(outcome.Steps)},
            {"result", ok ? "ok" : "failed"},
            {"entry", static_cast<int>(entry)},
            {"message", message},
            {"durationMs", result.DurationMs},
        };
        if (ok && last.HasRemote) Shared.Recorded(result.Serial, last.Remote.Address);
        if (RecordOk && !Record->Append(qorfmt::JsonText(line, false) + '\n')) {
            RecordOk = false;
            Call.Out.ReportText(
                "Cannot write the record: " + qorline::OutputRefusalText(Record->Failure()) + ".",
                true);
            Shared.Stop();
        }
        Pairs.push_back(line);
        ok ? ++Succeeded : ++FailedCount;
        const std::string who =
            result.Serial + (result.Number ? " #" + std::to_string(*result.Number) : std::string());
        Progress(result.Serial + (ok ? ": done" : ": failed"));
        if (!message.empty()) {
            if (ok)
                Call.Out.Print(who + ": " + message);
            else
                Call.Out.ReportText(who + ": " + message, true);
        }
        PrintSteps(Call.Out, outcome);
    }

    const TInvocation& Call;
    const TBatchSetup& Setup;
    std::string ProfilePath;
    TBatchShared Shared;
    // Before the workers, who post to it, and the threads, which join first.
    TBatchWake Wake;
    TEventQueue Queue{Wake};
    std::vector<std::unique_ptr<TPairWorker>> Workers;
    std::vector<std::thread> Threads;
    std::set<std::string> Busy;
    int Running = 0;
    std::unique_ptr<qorline::TDeviceArrivals> Arrivals;
    qorline::TAppendFile* Record = nullptr;
    bool RecordOk = true;
    TJson Pairs = TJson::array();
    int Succeeded = 0;
    int FailedCount = 0;
    std::set<std::string> Chosen; // --wait with --dongle; empty: any
};

} // namespace

int RunBatch(const TInvocation& call) {
    if (call.Args.size() != 1)
        return call.UsageSynopsis("batch FILE --dongle SERIAL ... --record RECORD.jsonl");
    const std::vector<std::string> dongles = call.Parser.Values("dongle");
    const bool wait = call.Parser.IsSet("wait");
    if (dongles.empty() && !wait) return call.Usage("give each dongle with --dongle SERIAL");
    std::vector<std::string> serials;
    for (const std::string& word : dongles) {
        const std::string serial = qorfmt::Trimmed(word);
        if (serial.empty()) return call.Usage(TText::UsageDongleWord);
        if (std::find(serials.begin(), serials.end(), serial) != serials.end())
            return call.Usage("the dongle " + word + " is given twice");
        serials.push_back(serial);
    }
    if (!call.Parser.IsSet("record")) return call.Usage("--record RECORD.jsonl is needed");
    const std::string recordPath = call.Parser.Value("record");

    TBatchSetup setup;
    setup.Wait = wait;
    const auto profile = ProfileArg(call, call.Args[0]);
    if (!profile) return ExitFailed;
    setup.Profile = *profile;
    const auto plan = PlanOptions(call, wait ? 0 : static_cast<int>(serials.size()));
    if (!plan) return ExitUsage;
    setup.Plan = *plan;
    auto pin = PinOption(call, *profile);
    if (!pin) return ExitUsage;
    setup.Pin = std::move(*pin);
    Wipe(*pin);
    const TWiped wipePin(setup.Pin);

    // Checked before any dongle is touched, opened (and added to) only once the run starts.
    const std::string& record = recordPath;
    auto cannotWrite = [&](const qorline::TOutputCheck& why) {
        call.Out.ReportText(
            qorfmt::Arg("Cannot write %1: %2.", recordPath, qorline::OutputRefusalText(why)), true);
        return ExitFailed;
    };
    if (const auto check = qorline::CheckOutputPath(record, qorline::TOutputMode::Append); !check)
        return cannotWrite(check);
    const TInterrupt interrupt;
    TBatchRun run(call, setup, call.Args[0]);
    if (wait) run.Prepare(record, serials);
    qorline::TAppendFile file;
    if (const auto opened = file.Open(record); !opened) return cannotWrite(opened);
    const int status = run.Run(serials, file);
    if (!file.Close() && status == ExitOk) return cannotWrite(file.Failure());
    return status;
}

} // namespace cli
