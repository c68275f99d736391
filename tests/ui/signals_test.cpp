// The signals that would end the program, as the window gets them (TSignalPipe, connected as
// main() does): an idle window closes, a scan stops and puts the channel back first, and a
// reprogramming run stops only while nothing has been sent, else runs to its end.
#include "Signals.h"
#include "WindowFixture.h"

#include <QProgressBar>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using qortest::RunningWindow;

constexpr std::uint8_t ProbeCommand = 6;

// Gives the running window a TSignalPipe wired the way main() wires it, plus a private temporary
// directory for firmware files.
class SignalledWindow : public RunningWindow {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RunningWindow::SetUp());
        Pipe = std::make_unique<TSignalPipe>();
        ASSERT_TRUE(Pipe->Installed());
        // Each arrival only asks the window to close; the window decides whether that happens at
        // once or after its current run.
        QObject::connect(Pipe.get(), &TSignalPipe::Arrived, Window.get(),
                         [this] { Window->SignalCloseRequest(); });
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/qorkiv-signals-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        RunningWindow::TearDown();
        Pipe.reset();
        std::filesystem::remove_all(Dir);
    }

    QString Firmware(int target) {
        // For example, target 1 gives Dir/target1.s19, and the returned path goes into the
        // window's file-name field.
        const std::filesystem::path path = Dir / ("target" + std::to_string(target) + ".s19");
        std::ofstream(path, std::ios::binary) << qorsim::MakeFirmwareFile(target, 12);
        return QString::fromStdString(path.string());
    }

    bool Closes() {
        return WaitFor([this] { return !Window->isVisible(); });
    }

    std::unique_ptr<TSignalPipe> Pipe;
    std::filesystem::path Dir;
};

class EverySignal : public SignalledWindow, public testing::WithParamInterface<int> {};

TEST_P(EverySignal, ClosesAnIdleWindow) {
    ASSERT_EQ(Window->RunState(), TRunState::Idle);
    // The signal is sent to this process; the pipe turns it into Arrived on the event loop, so
    // Closes() can then see the window hide.
    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    EXPECT_TRUE(Closes());
    EXPECT_TRUE(Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, EverySignal, testing::ValuesIn(TSignalPipe::Signals),
                         [](const auto& info) {
                             // Names each case after its signal, such as SIGTERM or SIGINT.
                             return "SIG" + std::string(sigabbrev_np(info.param));
                         });

TEST_F(SignalledWindow, AScanStopsPutsTheChannelBackAndTheWindowCloses) {
    // A zero-delay timer fires only once Scan() is running the event loop, so the signal lands in
    // the middle of the scan.
    QTimer::singleShot(0, Window.get(), [] { ::kill(::getpid(), SIGHUP); });
    Scan("0", "15");
    EXPECT_TRUE(Closes());
    // Fewer than 16 probes over channels 0 to 15 shows the scan stopped early; channel 5 and
    // linked show the pair was put back.
    EXPECT_LT(CommandCount(ProbeCommand), 16);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(World->dongle().live.channel, 5);
    EXPECT_TRUE(World->dongle().linked);
}

TEST_F(SignalledWindow, ARunStopsAtOnceWhileNothingWasSent) {
    const qorsim::Version before = World->dongle().version;
    const std::size_t frames = World->commands().size();
    Window->EditFileNameDongle->setText(Firmware(1));
    // The signal comes just after the question was answered.
    Window->QuestionHook = [](const QString&) {
        ::kill(::getpid(), SIGTERM);
        // Answering yes lets the run go on, so the signal raised just before stops it before any
        // frame goes out.
        return true;
    };
    Window->ButtonProgramDongleClick();
    EXPECT_TRUE(Closes());
    // An unchanged command count proves nothing was sent to the dongle.
    EXPECT_EQ(World->commands().size(), frames);
    EXPECT_EQ(World->dongle().mode, qorsim::Mode::Application);
    EXPECT_EQ(World->dongle().version, before);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(SignalledWindow, ARunThatTouchedTheTargetEndsThenTheWindowCloses) {
    const qorsim::Version before = World->dongle().version;
    Window->EditFileNameDongle->setText(Firmware(1));
    bool raised = false;
    QObject::connect(Window->ProgressBarDongle, &QProgressBar::valueChanged, Window.get(),
                     [&](int value) {
                         // Skips the initial zero and raises only once, at the first real
                         // progress, when the target has been touched.
                         if (value == 0 || raised) return;
                         raised = ::kill(::getpid(), SIGINT) == 0;
                     });
    bool visibleAtResult = false;
    // Records whether the window was still shown when the result message came.
    OnMessage = [&](const qortest::RecordedMessage&) { visibleAtResult = Window->isVisible(); };
    Window->ButtonProgramDongleClick();
    EXPECT_TRUE(raised);
    ExpectOneMessage(Text(36), QMessageBox::Information);
    EXPECT_TRUE(visibleAtResult);
    EXPECT_EQ(World->dongle().version.p, before.p + 1);
    EXPECT_EQ(World->dongle().mode, qorsim::Mode::Application);
    EXPECT_TRUE(Closes());
}

} // namespace
