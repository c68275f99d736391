// The reprogramming panels against the simulator: showing them, browsing, programming the
// dongle and the remote unit end to end, and the runs that fail.
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>

#include "PortList.h"
#include "ProgrammingFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using qortest::RunningWindow;

// Each test gets a fresh directory under /tmp for firmware and other files, removed after the
// window is torn down.
class Programming : public RunningWindow {
protected:
    void SetUp() override {
        RunningWindow::SetUp();
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array and not a
        // literal. A null result means no directory was made, and the test stops.
        char pattern[] = "/tmp/qorkiv-tools-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        // The base fixture is torn down before the files are removed.
        RunningWindow::TearDown();
        std::filesystem::remove_all(Dir);
    }

    QString WriteFile(const std::string& name, const std::string& content) {
        const std::filesystem::path path = Dir / name;
        // Binary mode, so the content is written byte for byte, line ends included.
        std::ofstream(path, std::ios::binary) << content;
        return QString::fromStdString(path.string());
    }

    // The file is named after the target, so a second call for the same target overwrites the
    // first. Each file gets 12 records unless a count is given.
    QString Firmware(int target, int records = 12) {
        return WriteFile("target" + std::to_string(target) + ".s19",
                         qorsim::MakeFirmwareFile(target, records));
    }

    void ShowPanels() {
        // The window is made active first, so the Ctrl+Shift+P shortcut reaches it. Each call
        // toggles both panels.
        QApplication::setActiveWindow(Window.get());
        QTest::keyClick(Window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    }

    // Every position the bar is moved to during the run.
    void WatchBar(QProgressBar* bar) {
        // Emptied at each call. The connection uses the window as its context, so it ends with the
        // window.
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
    // The window's browse dialog must start in a folder named Firmware next to the executable, so
    // the folder is made if missing.
    ASSERT_TRUE(QDir().mkpath(firmwareDir)); // as an installed tree has it
    const QString file = Firmware(1);
    ShowPanels();
    QString startDir;
    // Queued before the click. It runs inside the modal dialog's loop, reads its start folder and
    // accepts the file.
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

    // Rejects the dialog, if one is shown. The edit must keep the file chosen the first time.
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
    // A successful run raises the simulated version's p part by one.
    EXPECT_EQ(World->dongle().version.p, before.p + 1);
    // The bar moved from 0 to 100, only forwards, and was hidden again.
    ASSERT_GE(Positions.size(), 3u);
    EXPECT_EQ(Positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(Positions.begin(), Positions.end()));
    EXPECT_TRUE(Window->ProgressBarDongle->isHidden());
    // The dongle was opened again and both panels read back.
    ASSERT_TRUE(Window->Dongle->IsOpen());
    // The version label is read back from the device after the run.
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
    // The unit's saved checkup register must hold exactly these two bytes after a run.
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
    // Where it left the dongle, and what to do, on the next line.
    ExpectOneMessage(Text(41) + "3.\n" + Text(88), QMessageBox::Critical);
    // A refused record leaves the dongle in its boot loader.
    EXPECT_EQ(World->dongle().mode, qorsim::Mode::BootLoader);
    EXPECT_TRUE(Window->ProgressBarDongle->isHidden());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(Programming, ANameThatIsNoFileIsRefusedBeforeAnythingHappens) {
    // An empty name, a path with no file and a directory: none is a file to read. The command
    // count taken before each try shows nothing was sent.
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

// Refused before the question, in words a technician can act on: no question, nothing sent.
TEST_F(Programming, AFileThatIsNotAProgrammingFileSendsNothing) {
    const struct {
        const char* Content;
        TText Entry;
    } cases[] = {
        {"\x01\x02garbage\r\n", TText::ProgramNotAProgrammingFile},
        {"root:x:0:0:root:/root:/bin/bash\n", TText::ProgramNotAProgrammingFile},
        // An S-record file of another kind: the header is one, not this one.
        {"S00F000068656C6C6F202020202000003C\r\nS9030000FC\r\n", TText::ProgramWrongSignature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Content);
        Messages.clear();
        Questions.clear();
        // The same file name is rewritten for each case.
        Window->EditFileNameMcu->setText(WriteFile("garbage.bin", c.Content));
        Window->ButtonProgramMcuClick();
        ExpectOneMessage(Text(static_cast<int>(c.Entry)), QMessageBox::Critical);
        EXPECT_TRUE(Questions.empty());
        // The unit received no record and is still running its application.
        EXPECT_EQ(World->device("unit1")->recordsReceived, 0);
        EXPECT_EQ(World->device("unit1")->mode, qorsim::Mode::Application);
        // The window reads both devices again and goes on.
        EXPECT_TRUE(Window->Dongle->IsOpen());
        EXPECT_TRUE(Window->TimerUpdate->isActive());
        EXPECT_EQ(Window->RunState(), TRunState::Idle);
    }
}

TEST_F(Programming, NoPortAnsweringIsReported) {
    // The remote unit is not connected and its wired port is gone: nothing answers as one.
    DisconnectRemote();
    // All three wired ports are unplugged, so no port can answer as the remote unit.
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
    // Command 26 on unit1 is refused. The run must stop with the unit still running its
    // application.
    qorsim::RequestFault refuse;
    refuse.request = qorsim::Request::Command;
    refuse.code = 26;
    refuse.times = -1;
    ASSERT_TRUE(World->failRequest("unit1", refuse));
    Window->EditFileNameMcu->setText(Firmware(2));
    Window->ButtonProgramMcuClick();
    ExpectOneMessage(Text(45) + "\n" + Text(static_cast<int>(TText::ProgramThenUntouched)),
                     QMessageBox::Critical);
    EXPECT_EQ(World->device("unit1")->mode, qorsim::Mode::Application);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

// The window looks for the unit's wired port before it sends the unit to its boot loader over
// the radio: a unit that no port reaches is left running, with the reason.
TEST_F(Programming, AUnitThatNoPortReachesIsNotSentToItsBootLoader) {
    ASSERT_TRUE(World->unplug("unit1")); // its cable: the radio still reaches it
    Window->EditFileNameMcu->setText(Firmware(2));
    Window->ButtonProgramMcuClick();
    ExpectOneMessage(Text(static_cast<int>(TText::ProgramRemoteNotWired)), QMessageBox::Critical);
    EXPECT_EQ(World->device("unit1")->mode, qorsim::Mode::Application);
    // Neither command 25 nor command 26 went out: the port check came first.
    EXPECT_EQ(CommandCount(25), 0);
    EXPECT_EQ(CommandCount(26), 0);
    // With the cable back, the same run succeeds, so the refusal came from the missing port alone.
    ASSERT_TRUE(World->plug("unit1"));
    Messages.clear();
    Window->ButtonProgramMcuClick();
    ExpectOneMessage(Text(36), QMessageBox::Information);
}

TEST_F(Programming, CloseIsRefusedWhileARunIsGoing) {
    Window->EditFileNameDongle->setText(Firmware(1));
    bool openDuringRun = false;
    QObject::connect(Window->ProgressBarDongle, &QProgressBar::valueChanged, Window.get(),
                     [&](int value) {
                         // Position 0 is skipped; the first later position falls inside the run.
                         // The window must still be visible, with its dongle, after close().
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
    // The dongle is named by what its name edit shows, and the remote by its scenario name.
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
        // The question names the firmware the device runs now, as " - P" followed by its p part.
        EXPECT_TRUE(question.contains(QStringLiteral(" - P%1").arg(before.p)))
            << question.toStdString();
        // While the question is open and after No, no frame is sent and the version is unchanged.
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
    // The remote's line in the question ends with the unknown-version text, because the window
    // cannot read an unreached unit.
    EXPECT_TRUE(Questions.front().contains(Text(52) + ": " +
                                           Text(static_cast<int>(TText::VersionUnknown)) + "\n"))
        << Questions.front().toStdString();
    EXPECT_EQ(World->device("unit1")->mode, qorsim::Mode::Application);
}

// The question says which target the file names; a file for the other target is refused with
// the reason instead of a question, and nothing reaches either device.
TEST_F(Programming, TheFilesTargetIsSaidAndTheOtherTargetsFileRefused) {
    const std::string dongleFile = qorsim::MakeFirmwareFile(1, 4);
    const std::string remoteFile = qorsim::MakeFirmwareFile(2, 4);
    // The same file with the header cut to the signature and a check pair: no target named.
    std::string unnamed = dongleFile;
    // The length passed is the offset of the first "\r\n", so the whole first line is replaced and
    // its line end kept.
    unnamed.replace(0, unnamed.find("\r\n"), std::string(FileSignature) + "00");
    struct TCase {
        const char* Name;
        int Target;
        std::string Content;
        TText Said; // in the question, or the refusal
        bool Runs;
    };
    // Runs is false where the file names the other target. Such a case is refused before any
    // question and sends nothing.
    const TCase cases[] = {
        {"dongle file, dongle", 1, dongleFile, TText::ProgramFileForDongle, true},
        {"remote file, remote", 2, remoteFile, TText::ProgramFileForRemote, true},
        {"remote file, dongle", 1, remoteFile, TText::ProgramFileIsForRemote, false},
        {"dongle file, remote", 2, dongleFile, TText::ProgramFileIsForDongle, false},
        {"no target, dongle", 1, unnamed, TText::ProgramFileNamesNoTarget, true},
        {"no target, remote", 2, unnamed, TText::ProgramFileNamesNoTarget, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string id = c.Target == 1 ? qorsim::DongleId : "unit1";
        const qorsim::Version before = World->device(id)->version;
        Questions.clear();
        Messages.clear();
        (c.Target == 1 ? Window->EditFileNameDongle : Window->EditFileNameMcu)
            ->setText(WriteFile("file.ecu", c.Content));
        const std::size_t frames = World->commands().size();
        Click(c.Target == 1 ? Window->ButtonProgramDongle : Window->ButtonProgramMcu);
        const QString said = Text(static_cast<int>(c.Said));
        if (c.Runs) {
            ASSERT_EQ(Questions.size(), 1u);
            // The target the file names is the last line of the question.
            EXPECT_TRUE(Questions.front().endsWith("\n" + said)) << Questions.front().toStdString();
            ExpectOneMessage(Text(36), QMessageBox::Information);
            EXPECT_EQ(World->device(id)->version.p, before.p + 1);
        } else {
            EXPECT_TRUE(Questions.empty());
            ExpectOneMessage(said, QMessageBox::Critical);
            EXPECT_EQ(World->commands().size(), frames);
            EXPECT_EQ(World->device(id)->version, before);
        }
        // Every case, run or refused, ends with the device running its application.
        EXPECT_EQ(World->device(id)->mode, qorsim::Mode::Application);
    }
}

// The bar says each step in the window's language, from the run's own steps.
TEST_F(Programming, TheBarSaysTheStepsInWords) {
    // Clicking the English image switches the window's language, so the expected step texts below
    // can be literal English.
    QTest::mouseClick(Window->ImageEng, Qt::LeftButton);
    ASSERT_EQ(Window->Language, LanguageEnglish);
    ShowPanels();
    Window->EditFileNameMcu->setText(Firmware(2, 3));
    // Every text the bar is painted with, once each time it changes.
    struct TPainted : QObject {
        QStringList Texts;
        // Records the bar's text at each paint, only when it differs from the last recorded one.
        // It returns false, so painting goes on.
        bool eventFilter(QObject* watched, QEvent* event) override {
            const QString text = static_cast<QProgressBar*>(watched)->text();
            if (event->type() == QEvent::Paint && (Texts.isEmpty() || Texts.back() != text))
                Texts.append(text);
            return false;
        }
    } painted;
    // painted lives on the stack; the filter is removed again before painted goes out of scope.
    Window->ProgressBarMcu->installEventFilter(&painted);
    Click(Window->ButtonProgramMcu);
    ExpectOneMessage(Text(36), QMessageBox::Information);
    Window->ProgressBarMcu->removeEventFilter(&painted);
    int com = 0;
    // The step texts name the unit's port by its COM number, so the number is looked up from the
    // port whose path is unit1's.
    for (const qorline::SerialPort& port : qorline::ListSerialPorts())
        if (port.Path == World->portPath("unit1")) com = port.ComNumber;
    ASSERT_GT(com, 0);
    const QString unit = QStringLiteral("COM%1...").arg(com);
    const QStringList expected = {"Checking " + unit,
                                  "Entering the boot loader...",
                                  "Looking on " + unit,
                                  "Found on " + unit,
                                  "Record 1 of 4",
                                  "Record 4 of 4",
                                  "Waiting for the device to restart..."};
    // Only presence is checked, not order; steps painted between these may differ.
    for (const QString& step : expected)
        EXPECT_TRUE(painted.Texts.contains(step))
            << step.toStdString() << " not in " << painted.Texts.join(" | ").toStdString();
}

// Browse offers programming files first, and every file as the second choice.
TEST_F(Programming, BrowseFiltersProgrammingFiles) {
    QStringList filters;
    QTimer::singleShot(0, Window.get(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        dialog->reject();
    });
    Click(Window->ButtonSfogliaMcu);
    // The filter texts come from the message table in the window's language. The first must end
    // with the *.ecu pattern.
    EXPECT_EQ(filters, (QStringList{Text(static_cast<int>(TText::FilterProgrammingFiles)),
                                    Text(static_cast<int>(TText::FilterAllFiles))}));
    EXPECT_TRUE(filters.front().endsWith("(*.ecu)")) << filters.front().toStdString();
}

TEST_F(Programming, TheProgressEventMovesOnlyTheVisibleBar) {
    Window->ProgressBarMcu->show();
    TProgramProgressEvent forty(40);
    // sendEvent is delivered at once, so the bar's value can be checked right after. Only the
    // shown remote bar may move.
    QCoreApplication::sendEvent(Window.get(), &forty);
    EXPECT_EQ(Window->ProgressBarMcu->value(), 40);
    EXPECT_NE(Window->ProgressBarDongle->value(), 40);
    // A report past the end fills the bar instead of being lost.
    TProgramProgressEvent past(101);
    // 101 is past the end; the bar must show 100, not keep 40.
    QCoreApplication::sendEvent(Window.get(), &past);
    EXPECT_EQ(Window->ProgressBarMcu->value(), 100);
}

} // namespace
