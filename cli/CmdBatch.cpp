// batch: a profile applied to several pairs at once, one worker thread per dongle (the dongles are
// independent lines), a progress line per pair and a JSON line per pair in the record. With
// --wait, units are served one after the other as they come until the run is stopped.
//
// Each worker owns its TQorKiv and status words and produces only plain results; every text, the
// record and the output are made on the main thread, which waits in poll() on the workers' wake-up
// pipe, the device arrivals and the signals that stop the run.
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
#include "Texts.h"
#include "Wipe.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
    QDateTime Started;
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

// Events from the workers to the main thread, which a byte on a pipe wakes.
class TEventQueue {
public:
    TEventQueue() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            Read = fds[0];
            Write = fds[1];
        }
    }
    ~TEventQueue() {
        if (Read >= 0) ::close(Read);
        if (Write >= 0) ::close(Write);
    }
    TEventQueue(const TEventQueue&) = delete;
    TEventQueue& operator=(const TEventQueue&) = delete;

    bool Ok() const { return Read >= 0; }
    int Descriptor() const { return Read; }
    void Post(TEvent event) {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Events.push_back(std::move(event));
        }
        const char byte = 1;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const auto written = ::write(Write, &byte, 1);
    }
    std::deque<TEvent> Take() {
        char bytes[64];
        while (::read(Read, bytes, sizeof bytes) > 0) {
        }
        const std::lock_guard<std::mutex> lock(Mutex);
        return std::exchange(Events, {});
    }

private:
    int Read = -1;
    int Write = -1;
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
        result->Started = QDateTime::currentDateTimeUtc();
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
    if (qorline::ReadRegularFile(path, RecordSizeMax, data) != qorline::TFileRead::Ok) return;
    const QByteArray text(reinterpret_cast<const char*>(data.data()),
                          static_cast<qsizetype>(data.size()));
    for (const QByteArray& line : text.split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record["result"].toString() != QLatin1String("ok")) continue;
        shared.Recorded(record["dongle"].toString().toStdString(),
                        static_cast<std::uint32_t>(record["remoteAddress"].toInteger()));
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

// While it lives, the signals that stop the run reach this thread only inside ppoll.
class TStopSignalsHeld {
public:
    TStopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, signal);
        pthread_sigmask(SIG_BLOCK, &stops, &Waiting);
    }
    ~TStopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &Waiting, nullptr); }
    TStopSignalsHeld(const TStopSignalsHeld&) = delete;
    TStopSignalsHeld& operator=(const TStopSignalsHeld&) = delete;

    sigset_t Waiting; // the mask before: what ppoll waits with
};

class TBatchRun {
public:
    TBatchRun(const TInvocation& call, const TBatchSetup& setup, const QString& profilePath)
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
        const TStopSignalsHeld Unblocked;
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
            Poll(Unblocked.Waiting);
            if (TInterrupt::Requested() && !Shared.Stopped()) {
                Progress(QStringLiteral("stopping"));
                Shared.Stop();
            }
            for (TEvent& event : Queue.Take())
                Handle(event);
            if (Arrivals && !Shared.Stopped() && Arrivals->TakeArrivals()) StartPluggedIn();
        }
        Call.Out.Data()["pairs"] = Pairs;
        Call.Out.Print(QString("Pairs: %1, succeeded: %2, failed: %3.")
                           .arg(Succeeded + FailedCount)
                           .arg(Succeeded)
                           .arg(FailedCount));
        if (!RecordOk) return ExitFailed;
        return FailedCount == 0 ? ExitOk : ExitFailed;
    }

private:
    // Workers started here do not take the signals that stop the run: the main thread gets them
    // and its poll() returns.
    void Start(const std::string& serial, std::optional<int> number) {
        Workers.push_back(
            std::make_unique<TPairWorker>(Workers.size(), serial, number, Setup, Shared, Queue));
        Busy.insert(serial);
        ++Running;
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        TPairWorker* worker = Workers.back().get();
        Threads.emplace_back([worker] { worker->Run(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    // --wait: a worker for every dongle plugged in that has none, among those chosen.
    void StartPluggedIn() {
        for (const std::string& serial : DonglesPluggedIn()) {
            if (Busy.count(serial) != 0) continue;
            if (!Chosen.empty() && Chosen.count(serial) == 0) continue;
            Start(serial, std::nullopt);
        }
    }

    // Waits for the workers, an arrival or a signal that stops the run. The stop signals are
    // blocked but while ppoll waits, so that one coming between the look at the flag and the wait
    // still ends the wait (ppoll is never restarted).
    void Poll(const sigset_t& waiting) {
        std::vector<pollfd> fds{{Queue.Descriptor(), POLLIN, 0}};
        if (Arrivals)
            for (const int fd : Arrivals->Descriptors())
                fds.push_back({fd, POLLIN, 0});
        ::ppoll(fds.data(), fds.size(), nullptr, &waiting);
    }

    QString Label(std::size_t worker) const {
        return QString::fromStdString(Workers[worker]->Serial);
    }
    void Progress(const QString& text) { WriteErr(QString("batch: %1\n").arg(text)); }

    void Handle(const TEvent& event) {
        const QString who = Label(event.Worker);
        switch (event.Kind) {
        case TEventKind::Opened:
            Progress(QString("%1: open").arg(who));
            break;
        case TEventKind::Step:
            Progress(QString("%1: %2").arg(who, Call.Out.Text(ProfileStepEntry(event.Step))));
            break;
        case TEventKind::Percent:
            if (event.Percent % 10 == 0) Progress(QString("%1: %2%").arg(who).arg(event.Percent));
            break;
        case TEventKind::Already: {
            const QString line = QString("%1: %2: %3")
                                     .arg(who, AddressText(event.Address),
                                          Call.Out.Text(TText::ProfileAlreadyRecorded));
            Progress(line);
            Call.Out.Print(line);
            break;
        }
        case TEventKind::Waiting:
            Progress(QString("%1: waiting for the next unit").arg(who));
            break;
        case TEventKind::Gone:
            Progress(QString("%1: %2").arg(who, Setup.Wait ? QStringLiteral("let go")
                                                           : QStringLiteral("finished")));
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
        QString message;
        TText entry = outcome.Message.Entry;
        if (!result.Opened) {
            const TProblemText why = ProblemText(Call.Out, result.Why);
            message = why.Text;
            entry = why.Entry;
        } else {
            message = MessageOf(Call.Out, outcome.Message);
        }
        const TPairSettings& last = outcome.After.HasRemote ? outcome.After : outcome.Before;
        QJsonObject line{
            {"time", result.Started.toString(Qt::ISODateWithMs)},
            {"dongle", QString::fromStdString(result.Serial)},
            {"number", result.Number ? QJsonValue(*result.Number) : QJsonValue(QJsonValue::Null)},
            {"profile", ProfilePath},
            {"remoteAddress", last.HasRemote ? QJsonValue(static_cast<qint64>(last.Remote.Address))
                                             : QJsonValue(QJsonValue::Null)},
            {"before", PairSettingsJson(outcome.Before)},
            {"after", PairSettingsJson(outcome.After)},
            {"steps", ProfileStepsJson(outcome.Steps)},
            {"result", ok ? "ok" : "failed"},
            {"entry", static_cast<int>(entry)},
            {"message", message},
            {"durationMs", static_cast<qint64>(result.DurationMs)},
        };
        if (ok && last.HasRemote) Shared.Recorded(result.Serial, last.Remote.Address);
        if (RecordOk &&
            !Record->Append(
                (QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n').toStdString())) {
            RecordOk = false;
            Call.Out.ReportText(
                QString("Cannot write the record: %1.")
                    .arg(QString::fromStdString(qorline::OutputRefusalText(Record->Failure()))),
                true);
            Shared.Stop();
        }
        Pairs.append(line);
        ok ? ++Succeeded : ++FailedCount;
        const QString who = QString::fromStdString(result.Serial) +
                            (result.Number ? QString(" #%1").arg(*result.Number) : QString());
        Progress(QString("%1: %2").arg(QString::fromStdString(result.Serial),
                                       ok ? QStringLiteral("done") : QStringLiteral("failed")));
        if (!message.isEmpty()) {
            if (ok)
                Call.Out.Print(QString("%1: %2").arg(who, message));
            else
                Call.Out.ReportText(QString("%1: %2").arg(who, message), true);
        }
        PrintSteps(Call.Out, outcome);
    }

    const TInvocation& Call;
    const TBatchSetup& Setup;
    QString ProfilePath;
    TBatchShared Shared;
    TEventQueue Queue;
    std::vector<std::unique_ptr<TPairWorker>> Workers;
    std::vector<std::thread> Threads;
    std::set<std::string> Busy;
    int Running = 0;
    std::unique_ptr<qorline::TDeviceArrivals> Arrivals;
    qorline::TAppendFile* Record = nullptr;
    bool RecordOk = true;
    QJsonArray Pairs;
    int Succeeded = 0;
    int FailedCount = 0;
    std::set<std::string> Chosen; // --wait with --dongle; empty: any
};

} // namespace

int RunBatch(const TInvocation& call) {
    if (call.Args.size() != 1)
        return call.UsageSynopsis(
            QStringLiteral("batch FILE --dongle SERIAL ... --record RECORD.jsonl"));
    const QStringList dongles = call.Parser.values("dongle");
    const bool wait = call.Parser.isSet("wait");
    if (dongles.isEmpty() && !wait)
        return call.Usage(QStringLiteral("give each dongle with --dongle SERIAL"));
    std::vector<std::string> serials;
    for (const QString& word : dongles) {
        const std::string serial = word.trimmed().toStdString();
        if (serial.empty()) return call.Usage(TText::UsageDongleWord);
        if (std::find(serials.begin(), serials.end(), serial) != serials.end())
            return call.Usage(QString("the dongle %1 is given twice").arg(word));
        serials.push_back(serial);
    }
    if (!call.Parser.isSet("record"))
        return call.Usage(QStringLiteral("--record RECORD.jsonl is needed"));
    const QString recordPath = call.Parser.value("record");

    TBatchSetup setup;
    setup.Wait = wait;
    const auto profile = ProfileArg(call, call.Args.at(0));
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
    const std::string record = EncodeArgument(recordPath);
    auto cannotWrite = [&](const qorline::TOutputCheck& why) {
        call.Out.ReportText(
            QString("Cannot write %1: %2.")
                .arg(recordPath, QString::fromStdString(qorline::OutputRefusalText(why))),
            true);
        return ExitFailed;
    };
    if (const auto check = qorline::CheckOutputPath(record, qorline::TOutputMode::Append); !check)
        return cannotWrite(check);
    const TInterrupt interrupt;
    TBatchRun run(call, setup, call.Args.at(0));
    if (wait) run.Prepare(record, serials);
    qorline::TAppendFile file;
    if (const auto opened = file.Open(record); !opened) return cannotWrite(opened);
    const int status = run.Run(serials, file);
    if (!file.Close() && status == ExitOk) return cannotWrite(file.Failure());
    return status;
}

} // namespace cli
