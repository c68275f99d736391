// The PIN never leaves the devices: changing and removing it through the command line (in text
// and JSON, succeeding and failing) and through the window's PIN panel writes it to no output
// (Qt's messages included), into no message and into no file of a private home, and the window's
// edit shows it masked.
#include "ChildProcess.h"
#include "FaultWorld.h"
#include "QorKivLight.h"
#include "SecretScan.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using namespace faulttest;
using namespace qortest;

struct TPinStep {
    const char* Name;
    std::vector<std::string> Args;
    std::string Input; // standard input ("pin change -" reads the PIN there)
    std::function<void(qorsim::World&)> Before; // a fault for this step
    int Status;
    const char* PinAfter; // on both devices
};

class SecretsCli : public FaultWorld {
protected:
    TChildRun Cli(const std::vector<std::string>& args, const std::string& input) {
        std::vector<std::string> argv{QORKIV_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, input, Home.Environment());
    }
    TPrivateHome Home;
};

TEST_F(SecretsCli, NoOutputAndNoFileEverHoldsAPin) {
    for (const char* id : {qorsim::DongleId, "unit1"}) {
        ASSERT_TRUE(World.setPin(id, "Qx7w"));
        ASSERT_TRUE(World.save(id));
    }
    auto silent = [](const char* id) {
        return [id](qorsim::World& w) { w.injectFault(id, {qorsim::Fault::Silence, 0, -1}); };
    };
    const std::vector<TPinStep> steps = {
        {"change", {"pin", "change", "Zt45"}, "", nullptr, 0, "Zt45"},
        {"change json from input", {"pin", "change", "-", "--json"}, "Ab34\n", nullptr, 0, "Ab34"},
        // Three characters: a usage error, nothing is sent.
        {"short", {"pin", "change", "Kq8"}, "", nullptr, 2, "Ab34"},
        {"short lower case", {"pin", "change", "abc"}, "", nullptr, 2, "Ab34"},
        {"short json", {"pin", "change", "-", "--json"}, "Kq8\n", nullptr, 2, "Ab34"},
        // The dongle does not answer: it is not even found.
        {"dongle silent", {"pin", "remove"}, "", silent(qorsim::DongleId), 3, "Ab34"},
        {"not a pin", {"pin", "change", "Jx5!"}, "", nullptr, 2, "Ab34"},
        {"not a pin json", {"pin", "change", "-", "--json"}, "Jx5!\n", nullptr, 2, "Ab34"},
        // A word that looks like an option is refused as one, in text and in JSON.
        {"option-like", {"pin", "change", "-k7x"}, "", nullptr, 2, "Ab34"},
        {"option-like json", {"pin", "change", "-k7x", "--json"}, "", nullptr, 2, "Ab34"},
        {"remove json", {"pin", "remove", "--json"}, "", nullptr, 0, qorsim::NoPin},
    };
    const std::vector<std::string> pins = {"Qx7w", "Zt45", "Ab34", "Kq8", "abc", "Jx5", "k7x"};
    for (const TPinStep& step : steps) {
        SCOPED_TRACE(step.Name);
        if (step.Before) step.Before(World);
        const TChildRun run = Cli(step.Args, step.Input);
        World.clearFaults(qorsim::DongleId);
        World.clearFaults("unit1");
        EXPECT_EQ(run.Status, step.Status) << run.Err;
        EXPECT_FALSE(TPrivateHome::Holds(run.Out, pins)) << "standard output holds a PIN";
        EXPECT_FALSE(TPrivateHome::Holds(run.Err, pins)) << "standard error holds a PIN";
        EXPECT_TRUE(World.dongle().saved.pin == step.PinAfter);
        EXPECT_TRUE(World.device("unit1")->saved.pin == step.PinAfter);
    }
    EXPECT_EQ(Home.FilesHolding(pins), std::vector<std::string>{});
}

// Standard output and error (the descriptors, so Qt's messages too) go to a file while it
// lives.
class TCapturedOutput {
public:
    explicit TCapturedOutput(const std::filesystem::path& file) : File(file) {
        std::fflush(stdout);
        std::fflush(stderr);
        SavedOut = ::dup(1);
        SavedErr = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Puts the descriptors back and returns what was written.
    std::string Restore() {
        if (SavedOut < 0) return Text;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(SavedOut, 1);
        ::dup2(SavedErr, 2);
        ::close(SavedOut);
        ::close(SavedErr);
        SavedOut = SavedErr = -1;
        std::ifstream in(File, std::ios::binary);
        Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return Text;
    }
    ~TCapturedOutput() { Restore(); }

private:
    std::filesystem::path File;
    int SavedOut = -1, SavedErr = -1;
    std::string Text;
};

QApplication& Application() {
    static int argc = 1;
    static char name[] = "secrets-test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt crashes when its application goes during exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void TypePin(TQorKivFormLight& window, const QString& text) {
    window.PageControl->setCurrentWidget(window.TabDevices);
    window.EditPin->clear();
    window.EditPin->setFocus();
    QTest::keyClicks(window.EditPin, text);
}

TEST(SecretsWindow, ThePinPanelWritesThePinNowhere) {
    TPrivateHome home;
    home.Apply(); // before Qt or anything else looks at the environment
    qortest::TempRegistry registry;
    qorsim::World world;
    world.setRovingInterferer(false);
    ASSERT_TRUE(world.start(registry.dir()));
    for (const char* id : {qorsim::DongleId, "unit1"}) {
        ASSERT_TRUE(world.setPin(id, "Ve2u"));
        ASSERT_TRUE(world.save(id));
    }
    const std::vector<std::string> pins = {"Ve2u", "Wm5z", "Pq3"};

    std::vector<QString> messages;
    bool changed = false, refused = false, removed = false, masked = false;
    TCapturedOutput output(home.Path() / "captured-output");
    {
        QApplication& app = Application();
        QApplication::setApplicationName(QStringLiteral("qorkiv"));
        TQorKivFormLight window(
            nullptr, [&](const QString& text, QMessageBox::Icon) { messages.push_back(text); });
        // The removal's question is answered Yes, as a user who means it would.
        window.QuestionHook = [&](const QString& text) {
            messages.push_back(text);
            return true;
        };
        window.show();
        if (QTest::qWaitForWindowExposed(&window)) {
            masked = window.EditPin->echoMode() == QLineEdit::Password;
            TypePin(window, "Wm5z");
            QTest::mouseClick(window.ButtonChangePin, Qt::LeftButton);
            changed =
                world.dongle().saved.pin == "Wm5z" && world.device("unit1")->saved.pin == "Wm5z";

            // Three characters: refused, nothing changes.
            TypePin(window, "Pq3");
            QTest::mouseClick(window.ButtonChangePin, Qt::LeftButton);
            refused =
                world.dongle().saved.pin == "Wm5z" && world.device("unit1")->saved.pin == "Wm5z";

            QTest::mouseClick(window.ButtonRemovePin, Qt::LeftButton);
            removed = world.dongle().saved.pin == qorsim::NoPin;
            QTest::qWait(300); // a few ticks of the status timer
        }
        window.close();
        app.processEvents();
    }
    const std::string captured = output.Restore();

    EXPECT_TRUE(masked) << "the PIN edit shows what is typed";
    EXPECT_TRUE(changed);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(removed);
    ASSERT_EQ(messages.size(), 4u) << captured; // three messages and the removal's question
    for (const QString& text : messages)
        EXPECT_FALSE(TPrivateHome::Holds(text.toStdString(), pins)) << "a message holds a PIN";
    EXPECT_FALSE(TPrivateHome::Holds(captured, pins)) << "the output holds a PIN";
    EXPECT_EQ(home.FilesHolding(pins), std::vector<std::string>{});
    world.stop();
}

} // namespace
