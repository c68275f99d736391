// The PIN panel of the window writes the PIN nowhere: not to standard output or error (Qt's
// messages included), not into a message, not into any file of a private home, and the edit
// shows it masked.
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
    ASSERT_EQ(messages.size(), 3u) << captured;
    for (const QString& text : messages)
        EXPECT_FALSE(TPrivateHome::Holds(text.toStdString(), pins)) << "a message holds a PIN";
    EXPECT_FALSE(TPrivateHome::Holds(captured, pins)) << "the output holds a PIN";
    EXPECT_EQ(home.FilesHolding(pins), std::vector<std::string>{});
    world.stop();
}

} // namespace
