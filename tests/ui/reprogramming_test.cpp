// The reprogramming panels against the simulator: showing them, browsing, programming the
// dongle and the remote unit end to end, and the runs that fail.
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using qortest::RunningWindow;

class Programming : public RunningWindow {
protected:
    void SetUp() override {
        RunningWindow::SetUp();
        char pattern[] = "/tmp/qorkiv-tools-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        RunningWindow::TearDown();
        std::filesystem::remove_all(Dir);
    }

    QString WriteFile(const std::string& name, const std::string& content) {
        const std::filesystem::path path = Dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return QString::fromStdString(path.string());
    }

    QString Firmware(int target, int records = 12) {
        return WriteFile("target" + std::to_string(target) + ".s19",
                         qorsim::MakeFirmwareFile(target, records));
    }

    void ShowPanels() {
        QApplication::setActiveWindow(Window.get());
        QTest::keyClick(Window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    }

    // Every position the bar is moved to during the run.
    void WatchBar(QProgressBar* bar) {
        Positions.clear();
        QObject::connect(bar, &QProgressBar::valueChanged, Window.get(),
                         [this](int value) { Positions.push_back(value); });
    }

    std::filesystem::path Dir;
    std::vector<int> Positions;
};

TEST_F(Programming, CtrlShiftPShowsAndHidesBothPanels) {
    EXPECT_TRUE(Window->GroupProgramDongle->isHidden());
    EXPECT_TRUE(Window->GroupProgramMcu->isHidden());
    ShowPanels();
    EXPECT_FALSE(Window->GroupProgramDongle->isHidden());
    EXPECT_FALSE(Window->GroupProgramMcu->isHidden());
    ShowPanels();
    EXPECT_TRUE(Window->GroupProgramDongle->isHidden());
    EXPECT_TRUE(Window->GroupProgramMcu->isHidden());
}

TEST_F(Programming, BrowseStartsInTheFirmwareFolderAndKeepsTheEditOnCancel) {
    const QString firmwareDir = QDir(QCoreApplication::applicationDirPath()).filePath("Firmware");
    ASSERT_TRUE(QDir().mkpath(firmwareDir)); // as an installed tree has it
    const QString file = Firmware(1);
    ShowPanels();
    QString startDir;
    QTimer::singleShot(0, Window.get(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        startDir = dialog->directory().absolutePath();
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();
    });
    Click(Window->ButtonSfogliaDongle);
    EXPECT_EQ(Window->EditFileNameDongle->text(), file);
    EXPECT_EQ(startDir, firmwareDir);

    QTimer::singleShot(0, Window.get(), [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    Click(Window->ButtonSfogliaDongle);
    EXPECT_EQ(Window->EditFileNameDongle->text(), file);
    EXPECT_TRUE(Window->EditFileNameMcu->text().isEmpty());
}

TEST_F(Programming, ProgramTheDongleEndToEnd) {
    ShowPanels();
    Window->EditFileNameDongle->setText(Firmware(1));
    const qorsim::Version before = World->dongle().version;
    WatchBar(Window->ProgressBarDongle);
    Click(Window->ButtonProgramDongle);

    ExpectOneMessage(Text(36), QMessageBox::Information);
    EXPECT_EQ(World->dongle().version.p, before.p + 1);
    // The bar moved from 0 to 100, only forwards, and was hidden again.
    ASSERT_GE(Positions.size(), 3u);
    EXPECT_EQ(Positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(Positions.begin(), Positions.end()));
    EXPECT_TRUE(Window->ProgressBarDongle->isHidden());
    // The dongle was opened again and both panels read back.
    ASSERT_TRUE(Window->Dongle->IsOpen());
    EXPECT_TRUE(Window->LabVersionDongle->text().contains(QStringLiteral("P%1").arg(before.p + 1)));
    EXPECT_EQ(Window->EditNomeMcu->text(), "Station-A");
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    EXPECT_EQ(Window->RunState(), TRunState::Idle);
}

TEST_F(Programming, ProgramTheRemoteUnitEndToEnd) {
    ShowPanels();
    Window->EditFileNameMcu->setText(Firmware(2));
    const qorsim::Version before = World->device("unit1")->version;
    WatchBar(Window->ProgressBarMcu);
    Click(Window->ButtonProgramMcu);

    ExpectOneMessage(Text(36), QMessageBox::Information);
    EXPECT_EQ(World->device("unit1")->version.p, before.p + 1);
    EXPECT_EQ(World->device("unit1")->saved.checkup, (std::array<std::uint8_t, 2>{0x00, 0xFF}));
    ASSERT_GE(Positions.size(), 3u);
    EXPECT_EQ(Positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(Positions.begin(), Positions.end()));
    EXPECT_TRUE(Window->ProgressBarMcu->isHidden());
    EXPECT_TRUE(Window->Dongle->IsOpen());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(Programming, ARefusedRecordIsReportedWithItsNumber) {
    ShowPanels();
    Window->EditFileNameDongle->setText(Firmware(1));
    World->injectFault(qorsim::DongleId, {qorsim::Fault::RefuseRecord, 3, -1});
    Click(Window->ButtonProgramDongle);
    ExpectOneMessage(Text(41) + "3.", QMessageBox::Critical);
    EXPECT_TRUE(Window->ProgressBarDongle->isHidden());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(Programming, ANameThatIsNoFileIsRefusedBeforeAnythingHappens) {
    for (const QString& name : {QString(), QString::fromStdString((Dir / "missing").string()),
                                QString::fromStdString(Dir.string())}) {
        Messages.clear();
        const std::size_t frames = World->commands().size();
        Window->EditFileNameDongle->setText(name);
        Window->ButtonProgramDongleClick();
        ExpectOneMessage(Text(34), QMessageBox::Critical);
        EXPECT_EQ(World->commands().size(), frames);
        EXPECT_TRUE(Window->Dongle->IsOpen());
        EXPECT_TRUE(Window->TimerUpdate->isActive());
    }
}

TEST_F(Programming, AFileThatIsNotAProgrammingFileSendsNothing) {
    Window->EditFileNameMcu->setText(
        WriteFile("garbage.bin", std::string("\x01\x02garbage\r\n", 11)));
    Window->ButtonProgramMcuClick();
    ExpectOneMessage(Text(38), QMessageBox::Critical);
    EXPECT_EQ(World->device("unit1")->recordsReceived, 0);
    // The window reads both devices again and goes on.
    EXPECT_TRUE(Window->Dongle->IsOpen());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    EXPECT_EQ(Window->RunState(), TRunState::Idle);
}

TEST_F(Programming, NoPortAnsweringIsReported) {
    // The remote unit is not connected and its wired port is gone: nothing answers as one.
    DisconnectRemote();
    World->unplug("unit1");
    World->unplug("unit2");
    World->unplug("unit3");
    Messages.clear();
    Window->EditFileNameMcu->setText(Firmware(2));
    Window->ButtonProgramMcuClick();
    ExpectOneMessage(Text(47), QMessageBox::Critical);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(Programming, ARemoteUnitThatRefusesTheCheckupRegisterIsReported) {
    World->injectFault("unit1", {qorsim::Fault::Silence, 0, -1});
    Window->EditFileNameMcu->setText(Firmware(2));
    Window->ButtonProgramMcuClick();
    ExpectOneMessage(Text(45), QMessageBox::Critical);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(Programming, CloseIsRefusedWhileARunIsGoing) {
    Window->EditFileNameDongle->setText(Firmware(1));
    bool openDuringRun = false;
    QObject::connect(Window->ProgressBarDongle, &QProgressBar::valueChanged, Window.get(),
                     [&](int value) {
                         if (value == 0) return;
                         Window->close();
                         openDuringRun = Window->isVisible() && Window->Dongle != nullptr;
                     });
    Window->ButtonProgramDongleClick();
    EXPECT_TRUE(openDuringRun);
    ExpectOneMessage(Text(36), QMessageBox::Information);
    EXPECT_TRUE(Window->isVisible());
}

// Before a run the window asks, naming the target, the file and the firmware it runs now; No
// leaves both devices as they were.
TEST_F(Programming, ARunAsksFirstAndNoSendsNothing) {
    struct TCase {
        QPushButton* Button;
        QLineEdit* Edit;
        int Target;
        std::string Device;
        int Question;
        QString Name;
    };
    const TCase cases[] = {
        {Window->ButtonProgramDongle, Window->EditFileNameDongle, 1, qorsim::DongleId, 91,
         Window->EditNomeDongle->text()},
        {Window->ButtonProgramMcu, Window->EditFileNameMcu, 2, "unit1", 92, "Station-A"},
    };
    ShowPanels();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Device);
        const qorsim::Version before = World->device(c.Device)->version;
        const QString file = Firmware(c.Target);
        c.Edit->setText(file);
        const std::size_t frames = World->commands().size();
        Questions.clear();
        Answer = false;
        Click(c.Button);
        ASSERT_EQ(Questions.size(), 1u);
        const QString& question = Questions.front();
        EXPECT_TRUE(question.startsWith(Text(c.Question))) << question.toStdString();
        EXPECT_TRUE(question.contains(file)) << question.toStdString();
        EXPECT_TRUE(question.contains(c.Name)) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral(" - P%1").arg(before.p)))
            << question.toStdString();
        EXPECT_EQ(World->commands().size(), frames);
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(World->device(c.Device)->version, before);
        EXPECT_EQ(Window->RunState(), TRunState::Idle);

        Answer = true;
        Click(c.Button);
        ExpectOneMessage(Text(36), QMessageBox::Information);
        Messages.clear();
        EXPECT_EQ(World->device(c.Device)->version.p, before.p + 1);
    }
}

// The window names a remote unit it does not reach with an unknown version.
TEST_F(Programming, TheQuestionForAnUnreachedUnitSaysItsVersionIsUnknown) {
    DisconnectRemote();
    Window->EditFileNameMcu->setText(Firmware(2));
    Answer = false;
    Window->ButtonProgramMcuClick();
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_TRUE(Questions.front().endsWith(Text(static_cast<int>(TText::VersionUnknown))))
        << Questions.front().toStdString();
    EXPECT_EQ(World->device("unit1")->mode, qorsim::Mode::Application);
}

TEST_F(Programming, TheProgressEventMovesOnlyTheVisibleBar) {
    Window->ProgressBarMcu->show();
    TProgramProgressEvent forty(40);
    QCoreApplication::sendEvent(Window.get(), &forty);
    EXPECT_EQ(Window->ProgressBarMcu->value(), 40);
    EXPECT_NE(Window->ProgressBarDongle->value(), 40);
    // A report past the end fills the bar instead of being lost.
    TProgramProgressEvent past(101);
    QCoreApplication::sendEvent(Window.get(), &past);
    EXPECT_EQ(Window->ProgressBarMcu->value(), 100);
}

} // namespace
