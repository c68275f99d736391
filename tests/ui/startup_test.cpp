// The window at start-up, with and without a dongle; the language flags; closing.
#include "WindowFixture.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

using qortest::WindowFixture;

// One row of the caption table: the control's name, used only in failure messages; the text entry
// the control should show; and a reader that takes the caption from a window in whatever way that
// kind of control holds it.
struct Caption {
    const char* control;
    int entry;
    std::function<QString(const TQorKivFormLight&)> text;
};

// A tab page has no text of its own, so its caption is read from the tab widget at the index the
// page occupies there.
QString PageText(const QTabWidget* tabs, QWidget* page) {
    return tabs->tabText(tabs->indexOf(page));
}

// The four macros build table rows that differ only in how the caption is read: text(), a group
// box's title(), the tab caption, or one column of the ListDevice header. #name turns the member
// into the string that names it in failures.
#define TEXT(name, entry)                                                                          \
    {                                                                                              \
#name, entry, [](const TQorKivFormLight& w) { return w.name->text(); }                     \
    }
#define TITLE(name, entry)                                                                         \
    {                                                                                              \
#name, entry, [](const TQorKivFormLight& w) { return w.name->title(); }                    \
    }
#define PAGE(tabs, page, entry)                                                                    \
    {                                                                                              \
#page, entry, [](const TQorKivFormLight& w) { return PageText(w.tabs, w.page); }           \
    }
#define HEADER(column, entry)                                                                      \
    {                                                                                              \
        "ListDevice column " #column, entry,                                                       \
            [](const TQorKivFormLight& w) { return w.ListDevice->headerItem()->text(column); }     \
    }

// Every localised caption of the window with its entry.
const std::vector<Caption>& Captions() {
    // Built once, on the first call, and shared by every test. Panels that mirror each other reuse
    // an entry: the dongle and remote groups both use 52 to 60, and two groups share 53.
    static const std::vector<Caption> captions = {
        PAGE(PageControl, TabDevices, 49),
        PAGE(PageDongle, TabSettingsDongle, 50),
        TITLE(GroupPropertyDongle, 53),
        TEXT(LabelVersionDongle, 52),
        TEXT(LabelNomeDongle, 54),
        TEXT(LabelIndirizzoDongle, 55),
        TEXT(LabelPotenzaDongle, 56),
        TITLE(GroupProgramDongle, 57),
        TEXT(LabelFileDongle, 58),
        TEXT(ButtonProgramDongle, 59),
        TEXT(ButtonSfogliaDongle, 60),
        PAGE(PageRemote, TabSettingsMcu, 51),
        TITLE(GroupPropertyMcu, 53),
        TEXT(LabelVersionMcu, 52),
        TEXT(LabelNomeMcu, 54),
        TEXT(LabelIndirizzoMcu, 55),
        TEXT(LabelPotenzaMcu, 56),
        TITLE(GroupProgramMcu, 57),
        TEXT(LabelFileMcu, 58),
        TEXT(ButtonProgramMcu, 59),
        TEXT(ButtonSfogliaMcu, 60),
        PAGE(PagePin, TabPin, 62),
        TEXT(ButtonRemovePin, 63),
        TEXT(ButtonChangePin, 64),
        TEXT(ButtonReadPin, 65),
        PAGE(PageLink, TabLink, 66),
        TEXT(LabelCanale, 67),
        PAGE(PageControl, TabScansione, 69),
        TITLE(GroupDevice, 70),
        HEADER(0, 71),
        HEADER(1, 72),
        HEADER(2, 73),
        HEADER(3, 74),
        TEXT(ButtonConnectMcu, 75),
        TEXT(ButtonDisconnectMcu, 76),
        TITLE(GroupScan, 78),
        TEXT(ButtonScan, 79),
        TEXT(LabelStartCh, 80),
        TEXT(LabelEndCh, 81),
        TEXT(LabelCanali, 82),
        TEXT(LabelScan, 83),
        TEXT(ButtonAbort, 84),
        PAGE(PageControl, TabTest, 85),
        TEXT(ButtonScanEnergy, 86),
        TEXT(ButtonStopEnergy, 87),
    };
    // The count check in ExpectCaptionsIn expects 45 rows, so adding or removing a caption here
    // means changing that number too.
    return captions;
}

void ExpectCaptionsIn(const TQorKivFormLight& w, int language) {
    // ASSERT in a void helper stops only this helper, so the calling test goes on after a count
    // mismatch.
    ASSERT_EQ(Captions().size(), 45u);
    for (const Caption& c : Captions()) {
        const QString expected = LoadText(c.entry, language);
        // Without this check, an entry missing from the text table would pass silently against a
        // control whose caption is also empty.
        EXPECT_FALSE(expected.isEmpty()) << c.control;
        EXPECT_EQ(c.text(w), expected) << c.control << " in language " << language;
    }
}

// The value shown by a "Word (n)" label.
int LabelValue(const QLabel* label) {
    // Matches one word, a space and a parenthesised integer that may be negative, with nothing
    // around them: "Quality (37)" gives 37.
    static const QRegularExpression pattern(QStringLiteral(R"(^\w+ \((-?\d+)\)$)"));
    const auto match = pattern.match(label->text());
    // Anything else gives -1000, far from any reading, so a wait for a value near the expected one
    // keeps failing rather than matching by chance.
    return match.hasMatch() ? match.captured(1).toInt() : -1000;
}

class StartUp : public WindowFixture {};

TEST_F(StartUp, WithoutDongleShowsItalianDisabledClearedPanelsAndNoMessage) {
    OpenWindow();
    // The status timer gets a few ticks first, so the checks below cover the panels as those ticks
    // leave them and would catch a message raised by a tick.
    Ticks(3);

    // Language 0 is Italian, the language the window starts in.
    ExpectCaptionsIn(*Window, 0);
    EXPECT_EQ(Window->windowTitle(), "Qor Wireless Communication");
    EXPECT_FALSE(Window->Dongle->IsOpen());
    EXPECT_TRUE(Window->ImageNotConnected->isVisible());
    EXPECT_FALSE(Window->ImageConnected->isVisible());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    for (QLabel* flag : {Window->ImageGer, Window->ImageIta, Window->ImageFra, Window->ImageRus,
                         Window->ImageSpa, Window->ImageEng})
        EXPECT_TRUE(flag->isVisible()) << flag->objectName().toStdString();

    for (QWidget* control : std::initializer_list<QWidget*>{
             Window->EditNomeDongle, Window->EditIndirizzoDongle, Window->ComboPotenzaDongle,
             Window->LabVersionDongle, Window->EditNomeMcu, Window->EditIndirizzoMcu,
             Window->ComboPotenzaMcu, Window->ComboCanale, Window->LabVersionMcu,
             Window->ButtonChangePin, Window->ButtonRemovePin, Window->EditPin, Window->ButtonScan,
             Window->ListDevice, Window->ButtonScanEnergy, Window->ProgressBarLink,
             Window->ProgressBarEnergy})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(Window->EditNomeDongle->text().isEmpty());
    EXPECT_TRUE(Window->EditIndirizzoMcu->text().isEmpty());
    EXPECT_TRUE(Window->ComboPotenzaDongle->currentText().isEmpty());
    EXPECT_EQ(Window->ComboCanale->currentIndex(), -1);
    // With no dongle, the version reads as all zeros rather than blank.
    EXPECT_EQ(Window->LabVersionDongle->text(), "H0 - F0 - M0 - P0");
    EXPECT_EQ(Window->LabelLink->text(), "Quality (0)");
    EXPECT_EQ(Window->LabelEnergy->text(), "Energy (0)");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(StartUp, WithDefaultWorldFillsBothPanelsAndShowsTheLinkMoving) {
    StartWorld();
    OpenWindow();

    EXPECT_TRUE(Window->Dongle->IsOpen());
    EXPECT_EQ(Window->EditNomeDongle->text(), "Gateway");
    EXPECT_EQ(Window->EditIndirizzoDongle->text(), "4097");
    EXPECT_EQ(Window->ComboPotenzaDongle->currentText(), "default (0dBm)");
    EXPECT_EQ(Window->LabVersionDongle->text(), "H2 - F1 - M1 - P4");
    EXPECT_EQ(Window->EditNomeMcu->text(), "Station-A");
    EXPECT_EQ(Window->EditIndirizzoMcu->text(), "8193");
    EXPECT_EQ(Window->ComboPotenzaMcu->currentText(), "default (0dBm)");
    EXPECT_EQ(Window->ComboCanale->currentText(), "5");
    for (QWidget* control : std::initializer_list<QWidget*>{
             Window->EditNomeDongle, Window->ComboPotenzaDongle, Window->EditNomeMcu,
             Window->ComboCanale, Window->ButtonScan, Window->ButtonChangePin})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(Messages.empty());

    ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));
    EXPECT_FALSE(Window->ImageNotConnected->isVisible());

    // The quality label follows the remote device's signal.
    const int quality = *World->signalAtDongle("unit1") + 94;
    ASSERT_TRUE(WaitFor([&] { return std::abs(LabelValue(Window->LabelLink) - quality) <= 1; }))
        << Window->LabelLink->text().toStdString() << " expected about " << quality;
    EXPECT_EQ(Window->ProgressBarLink->value(), LabelValue(Window->LabelLink));

    // Energy of -80 dBm on the channel, below the hop threshold: about 14.
    World->addInterferer(5, -80, std::chrono::milliseconds(0));
    // The same one-unit tolerance covers the energy reading, which is expected to be about 14 for
    // -80 dBm.
    ASSERT_TRUE(WaitFor([&] { return std::abs(LabelValue(Window->LabelEnergy) - 14) <= 1; }))
        << Window->LabelEnergy->text().toStdString();
    EXPECT_EQ(Window->ProgressBarEnergy->value(), LabelValue(Window->LabelEnergy));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(StartUp, ReadFailureOfAnOpenDongleShowsEntry5WithTheStatusWord) {
    StartWorld();
    // The dongle answers while it is opened, then its identity reply never comes.
    Window = std::make_unique<TQorKivFormLight>(
        nullptr, [this](const QString& text, QMessageBox::Icon icon) {
            Messages.push_back({text, icon});
        });
    Window->show();
    ASSERT_TRUE(Window->Dongle->IsOpen());
    // Anything reported while opening is dropped, so only the refresh below is counted.
    Messages.clear();
    World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
    Window->RefreshLocalPanel();

    ASSERT_EQ(Messages.size(), 1u);
    // The message is entry 5 in Italian with the dongle's status word and a full stop after it.
    EXPECT_EQ(Messages[0].text, LoadText(5, 0) + "1.");
    EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
    // After the failed read, the panel stays disabled and empty, as it is with no dongle.
    EXPECT_FALSE(Window->EditNomeDongle->isEnabled());
    EXPECT_TRUE(Window->EditNomeDongle->text().isEmpty());
}

// By language number.
constexpr const char* FlagNames[] = {"ImageIta", "ImageEng", "ImageFra",
                                     "ImageGer", "ImageSpa", "ImageRus"};

// The parameter indexes FlagNames, one test for each flag.
class Flags : public WindowFixture, public ::testing::WithParamInterface<int> {};

TEST_P(Flags, ClickRelabelsEveryCaptionAndTheListHeaders) {
    OpenWindow();
    auto* flag = Window->findChild<QLabel*>(FlagNames[GetParam()]);
    ASSERT_NE(flag, nullptr);
    // The expected language comes from the flag's own tag property. FlagTagsAreTheLanguageNumbers
    // checks separately that each tag equals its language number.
    const int language = flag->property("tag").toInt();
    // Start from another language, so that every caption has to change.
    Window->Language = language == 1 ? 0 : 1;
    Window->ApplyLanguage();

    QTest::mouseClick(flag, Qt::LeftButton);

    EXPECT_EQ(Window->Language, language);
    ExpectCaptionsIn(*Window, language);
}

// Range(0, 6) yields 0 to 5, one instance for each entry of FlagNames.
INSTANTIATE_TEST_SUITE_P(AllSix, Flags, ::testing::Range(0, 6));

TEST_F(StartUp, FlagTagsAreTheLanguageNumbers) {
    OpenWindow();
    const std::pair<const char*, int> tags[] = {{"ImageIta", 0}, {"ImageEng", 1}, {"ImageFra", 2},
                                                {"ImageGer", 3}, {"ImageSpa", 4}, {"ImageRus", 5}};
    // The flags are clicked in turn on one window. Each click must set Language and relabel the
    // test tab with entry 85 in that language.
    for (const auto& [name, tag] : tags) {
        QTest::mouseClick(Window->findChild<QLabel*>(name), Qt::LeftButton);
        EXPECT_EQ(Window->Language, tag) << name;
        EXPECT_EQ(PageText(Window->PageControl, Window->TabTest), LoadText(85, tag)) << name;
    }
}

class Closing : public WindowFixture {};

TEST_F(Closing, EscapeClosesTheWindowAndReleasesTheDongleFirst) {
    StartWorld();
    OpenWindow();
    ASSERT_TRUE(Window->Dongle->IsOpen());
    Focus(Window->EditNomeMcu);

    // Escape is sent to a focused line edit rather than to the window, and it still closes the
    // window.
    QTest::keyClick(Window->EditNomeMcu, Qt::Key_Escape);

    EXPECT_FALSE(Window->isVisible());
    // Closing releases the dongle by resetting the pointer to null and stops the status timer.
    EXPECT_EQ(Window->Dongle, nullptr);
    EXPECT_FALSE(Window->TimerUpdate->isActive());
    // The line is free again: another dongle object opens the same device.
    std::uint32_t status = 0;
    // A second dongle object opening the same device shows that the line was really let go.
    TQorKiv other(&status);
    EXPECT_TRUE(other.Open());
    other.Close();
    // After more ticks, the stopped timer has still not been restarted by anything.
    Ticks(2);
    EXPECT_FALSE(Window->TimerUpdate->isActive());
}

TEST_F(Closing, EscapeWhileTheAnalyzerRunsIsRefused) {
    StartWorld();
    OpenWindow();
    {
        // A claim converts to true when it is granted. While this one is held, the window is busy
        // and refuses Escape.
        const TQorKivFormLight::TDongleClaim analyzer(*Window, TRunState::Analyzing);
        ASSERT_TRUE(analyzer);
        EXPECT_TRUE(Window->Busy());
        QTest::keyClick(Window.get(), Qt::Key_Escape);
        EXPECT_TRUE(Window->isVisible());
        ASSERT_NE(Window->Dongle, nullptr);
        EXPECT_TRUE(Window->Dongle->IsOpen());
    }
    // Once the claim goes out of scope the window is idle again, and an ordinary close works and
    // releases the dongle.
    EXPECT_FALSE(Window->Busy());
    Window->close();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Window->Dongle, nullptr);
}

TEST_F(Closing, CloseDuringAScanStopsItAndWaitsForItsEnd) {
    StartWorld();
    OpenWindow();
    // The claim is held until the test ends. close() only requests an abort and marks the claim,
    // leaving the window open and the dongle kept for the scan to finish with.
    const TQorKivFormLight::TDongleClaim scan(*Window, TRunState::Scanning);
    ASSERT_TRUE(scan);
    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Window->AbortRequested());
    EXPECT_TRUE(scan.CloseRequested());
    EXPECT_NE(Window->Dongle, nullptr);
}

// While a long run holds the dongle, every other handler (and the status tick) is turned away;
// the outermost claim gives the state back and starts the timer again.
TEST_F(Closing, ClaimsNestAndALongRunTurnsTheOthersAway) {
    StartWorld();
    OpenWindow();
    ASSERT_TRUE(Window->TimerUpdate->isActive());
    {
        const TQorKivFormLight::TDongleClaim handler(*Window, TRunState::Handling);
        ASSERT_TRUE(handler);
        // Even a short Handling claim stops the status timer, so no tick reaches the dongle while
        // a handler uses it.
        EXPECT_FALSE(Window->TimerUpdate->isActive());
        {
            // A long run may nest inside a handler that is already holding the dongle.
            const TQorKivFormLight::TDongleClaim run(*Window, TRunState::Programming);
            ASSERT_TRUE(run);
            // A second handler is refused while the run holds the dongle, and the state stays
            // Programming.
            const TQorKivFormLight::TDongleClaim other(*Window, TRunState::Handling);
            EXPECT_FALSE(other);
            EXPECT_EQ(Window->RunState(), TRunState::Programming);
            EXPECT_FALSE(Window->close());
        }
        // Leaving the inner claim brings back the outer one's state. The timer stays stopped,
        // since only the outermost claim restarts it.
        EXPECT_EQ(Window->RunState(), TRunState::Handling);
        EXPECT_FALSE(Window->TimerUpdate->isActive());
    }
    // The outermost claim's end returns the window to Idle and starts the status timer again.
    EXPECT_EQ(Window->RunState(), TRunState::Idle);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

} // namespace
