// "Save profile..." and "Apply profile...": the devices tab's hidden tools, their shortcuts and
// menu, and the question that names what will change before anything does.
#include "WindowFixture.h"

#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>

#include <fstream>

namespace {

using namespace qortest;

// The code the remote's saved power must hold after a profile sets it to "max", the same code that
// PowerChoicesRoundTripThroughBothDevices pairs with "max (+3dBm)".
constexpr std::uint8_t PowerCodeMax = 0xFF;

// Each test gets its own temporary folder, removed with the fixture, so profile files never meet
// across tests.
class Profiles : public RunningWindow {
protected:
    // Does `act` with the file dialog answered by `file`; the dialog's title.
    QString WithFile(const std::function<void()>& act, const QString& file) {
        QString title;
        // The file dialog is modal, so act() does not return until it closes. A zero-delay timer
        // queued beforehand runs inside the dialog's event loop, takes its title, picks the file
        // and accepts.
        QTimer::singleShot(0, Window.get(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        });
        act();
        // The title stays empty when the timer found no file dialog.
        return title;
    }
    QString WithFile(Qt::Key key, const QString& file) {
        // Ctrl+Shift with the given key, sent to the window: S saves a profile and A applies one
        // in these tests.
        return WithFile(
            [&] { QTest::keyClick(Window.get(), key, Qt::ControlModifier | Qt::ShiftModifier); },
            file);
    }

    // Declared before Path so it is constructed first; Path's initializer needs the folder to
    // exist.
    QTemporaryDir Folder;
    const QString Path = Folder.filePath("profile.json");
};

TEST_F(Profiles, SavedProfileIsAppliedOnlyAfterTheQuestionNamingEachChange) {
    EXPECT_EQ(WithFile(Qt::Key_S, Path), Text(static_cast<int>(TText::MenuSaveProfile)));
    ExpectOneMessage(Text(static_cast<int>(TText::ProfileSaved)), QMessageBox::Information);
    Messages.clear();

    // The station's profile: channel 9 and the remote unit at max power.
    std::ifstream in(Path.toStdString());
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Asserted before the replace, since replacing at npos would throw. 12 is the length of
    // "\"channel\": 5" and 9 that of "\"default\"".
    ASSERT_NE(text.find("\"channel\": 5"), std::string::npos) << text;
    text.replace(text.find("\"channel\": 5"), 12, "\"channel\": 9");
    const auto remote = text.find("\"remote\"");
    // The search starts at the "remote" key, so the remote unit's power changes and not the
    // dongle's.
    text.replace(text.find("\"default\"", remote), 9, "\"max\"");
    std::ofstream(Path.toStdString()) << text;

    QStringList asked;
    bool answer = false;
    // Records every question. It answers No until the test sets answer to true.
    Window->QuestionHook = [&](const QString& question) {
        asked << question;
        return answer;
    };
    const auto apply = [this] { Window->ActionApplyProfile->trigger(); };
    EXPECT_EQ(WithFile(apply, Path), Text(static_cast<int>(TText::MenuApplyProfile)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(Text(static_cast<int>(TText::ProfileConfirm))));
    EXPECT_TRUE(asked[0].contains(Text(static_cast<int>(TText::StepChannel)) + ": 5 \u2192 9"))
        << asked[0].toStdString();
    EXPECT_TRUE(
        asked[0].contains(Text(static_cast<int>(TText::StepRemotePower)) + ": default \u2192 max"));
    // The dongle's power is unchanged, so the question must not list it.
    EXPECT_FALSE(asked[0].contains(Text(static_cast<int>(TText::StepDonglePower))));
    EXPECT_TRUE(Messages.empty());
    // After No, the dongle still runs on the old channel.
    EXPECT_EQ(World->dongle().live.channel, 5);

    answer = true;
    WithFile(apply, Path);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].icon, QMessageBox::Information) << Messages[0].text.toStdString();
    EXPECT_EQ(World->dongle().saved.channel, 9);
    EXPECT_EQ(World->device("unit1")->saved.channel, 9);
    EXPECT_EQ(World->device("unit1")->saved.powerCode, PowerCodeMax);
    // Only the channel and power changed; the unit keeps its name.
    EXPECT_EQ(World->device("unit1")->saved.name, "Station-A");
}

TEST_F(Profiles, TheDevicesTabMenuOffersBothAndAProfileThatIsNoneIsRefused) {
    // Emitting the signal opens the menu as a right click on the tab would.
    emit Window->TabDevices->customContextMenuRequested(QPoint(5, 5));
    ASSERT_TRUE(Window->ProfileMenu->isVisible());
    EXPECT_EQ(Window->ActionSaveProfile->text(), Text(static_cast<int>(TText::MenuSaveProfile)));
    EXPECT_EQ(Window->ActionApplyProfile->text(), Text(static_cast<int>(TText::MenuApplyProfile)));
    Window->ProfileMenu->hide();

    // A profile with a higher version than the window reads; it must be refused with a critical
    // message.
    std::ofstream(Path.toStdString()) << R"({"format": "qorkiv-profile", "version": 9})";
    WithFile(Qt::Key_A, Path);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(Messages[0].text.contains("newer format")) << Messages[0].text.toStdString();
}

} // namespace
