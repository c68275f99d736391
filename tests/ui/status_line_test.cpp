// The status line under the tabs: what the window sees of the dongle and the pair, in the
// window's language; a dongle that another program lets go, or that starts slowly after it is
// plugged in, opened without a restart; the recover action; status tips.
#include "ChildProcess.h"
#include "EnvOverride.h"
#include "PortList.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QStatusBar>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using qortest::WindowFixture;

// Public: the table's cases arrange the world from outside.
class StatusLine : public WindowFixture {
public:
    // The whole text of the line (what does not fit is elided on screen; the tool tip has it all).
    QString Shown() const { return Window->LabelStatus->toolTip(); }
    QString Entry(TText entry) const { return LoadText(entry, Window->Language); }

    bool WaitForText(const QString& text, int ms = 10000) {
        return WaitFor([&] { return Shown() == text; }, ms);
    }

    // Another program that holds the dongle's terminal without a lock, as a terminal program
    // does; it shows as "sleep".
    std::unique_ptr<qortest::TBackgroundProgram> HoldDongle() {
        const std::string path = World->portPath(qorsim::DongleId);
        auto holder = std::make_unique<qortest::TBackgroundProgram>(
            std::vector<std::string>{"sh", "-c", "exec sleep 60 <>\"$0\"", path});
        EXPECT_TRUE(holder->Started());
        EXPECT_TRUE(WaitFor([&] {
            for (const auto& d : qorline::ListFtdiDevices())
                if (d.Path == path && d.HolderName == "sleep") return true;
            return false;
        })) << "the other program did not open the terminal";
        return holder;
    }

    // The bound unit saved on another channel than the dongle: after a restart the dongle does
    // not find it where it looks.
    void SplitThePair(int channel) {
        ASSERT_TRUE(World->setChannel("unit1", channel));
        ASSERT_TRUE(World->save("unit1"));
        ASSERT_TRUE(World->setLinked(false));
    }
};

struct TStateCase {
    const char* What;
    std::function<void(StatusLine&)> Arrange;
    TText Entry;
};

TEST_F(StatusLine, SaysWhyNoDongleIsOpenAndHowThePairStands) {
    const TStateCase cases[] = {
        {"unplugged", [](StatusLine& t) { ASSERT_TRUE(t.World->unplug(qorsim::DongleId)); },
         TText::StatusNoDongle},
        {"in its boot loader",
         [](StatusLine& t) { ASSERT_TRUE(t.World->enterBootLoader(qorsim::DongleId)); },
         TText::StatusDongleInBootLoader},
        {"switched off",
         [](StatusLine& t) { ASSERT_TRUE(t.World->setPowered(qorsim::DongleId, false)); },
         TText::StatusDongleSilent},
        {"bound to no unit",
         [](StatusLine& t) {
             ASSERT_TRUE(t.World->setBoundAddress(0));
             ASSERT_TRUE(t.World->save(qorsim::DongleId));
         },
         TText::StatusNoRemote},
        {"pair split", [](StatusLine& t) { t.SplitThePair(9); }, TText::StatusPairSplit},
    };
    for (const TStateCase& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_NO_FATAL_FAILURE(StartWorld());
        c.Arrange(*this);
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        QString expected = Entry(c.Entry);
        if (c.Entry == TText::StatusPairSplit) expected = expected.arg(5);
        EXPECT_TRUE(WaitForText(expected)) << Shown().toStdString();
        // The recover action only where it helps.
        EXPECT_EQ(Window->ButtonRecover->isVisible(), c.Entry == TText::StatusPairSplit);
        EXPECT_TRUE(Messages.empty());
        TearDown();
        World.reset();
        Messages.clear();
    }
}

TEST_F(StatusLine, NamesTheMissingDriverLibrary) {
    const qortest::EnvOverride missing("QORKIV_FTD2XX", "/nonexistent/libnothing.so");
    StartWorld();
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return Shown().contains("/nonexistent/libnothing.so"); }))
        << Shown().toStdString();
    const QString entry = Entry(TText::StatusDriverNotLoaded);
    EXPECT_TRUE(Shown().startsWith(entry.left(entry.indexOf('%'))));
}

TEST_F(StatusLine, FollowsTheLanguageAndFitsTheWindow) {
    StartWorld();
    OpenWindow();
    const QString italian =
        LoadText(TText::StatusConnected, LanguageItalian).arg("Station-A").arg(5);
    ASSERT_TRUE(WaitForText(italian)) << Shown().toStdString();
    QTest::mouseClick(Window->ImageEng, Qt::LeftButton);
    EXPECT_EQ(Shown(), "Connected: Station-A on channel 5.");
    // Under the tabs, which keep their place; the window grew by the line.
    EXPECT_EQ(Window->PageControl->geometry(), QRect(0, 0, 689, 470));
    EXPECT_EQ(Window->StatusLine->geometry().top(), 470);
    EXPECT_EQ(Window->height(), 470 + Window->StatusLine->height());
}

// The tip of the control under the pointer, as a main window's status bar shows it; the line's
// own text again once the pointer leaves.
TEST_F(StatusLine, ShowsTheStatusTipOfTheControlUnderThePointer) {
    StartWorld();
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return Window->Dongle->IsOpen() && !Shown().isEmpty(); }));
    Window->LabelCanale->setStatusTip(QStringLiteral("The pair's radio channel"));
    QTest::mouseMove(Window->LabelCanale);
    ASSERT_TRUE(WaitFor([&] { return !Window->StatusLine->currentMessage().isEmpty(); }));
    EXPECT_EQ(Window->StatusLine->currentMessage(), "The pair's radio channel");
    QTest::mouseMove(Window->GroupPropertyDongle, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return Window->StatusLine->currentMessage().isEmpty(); }));
    EXPECT_TRUE(Window->LabelStatus->isVisible());
}

TEST_F(StatusLine, ADongleAnotherProgramLetsGoIsOpenedWithoutARestart) {
    StartWorld();
    auto holder = HoldDongle();
    OpenWindow();
    ASSERT_FALSE(Window->Dongle->IsOpen());
    // The holder is seen once it has the terminal open.
    ASSERT_TRUE(WaitFor([&] { return Shown().contains("sleep"); })) << Shown().toStdString();
    const QString held = Entry(TText::StatusDongleInUseBy);
    EXPECT_TRUE(Shown().startsWith(held.left(held.indexOf('%')) + "sleep (pid "))
        << Shown().toStdString();
    EXPECT_FALSE(Window->EditNomeDongle->isEnabled());

    holder->Stop();
    ASSERT_TRUE(WaitFor([&] { return Window->EditNomeDongle->isEnabled(); }));
    EXPECT_EQ(Window->EditNomeDongle->text(), "Gateway");
    ASSERT_TRUE(WaitFor([&] { return Window->EditNomeMcu->isEnabled(); }));
    EXPECT_TRUE(WaitForText(Entry(TText::StatusConnected).arg("Station-A").arg(5)))
        << Shown().toStdString();
    EXPECT_TRUE(Messages.empty());
}

// A real dongle's radio answers a moment after its node appears: the open is tried again until
// it does.
TEST_F(StatusLine, ADongleThatStartsSlowlyAfterPlugInIsOpenedOnceItAnswers) {
    StartWorld();
    World->setPaced(true);
    const double startupMs = World->timing().startupMs;
    ASSERT_GT(startupMs, 0);
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));

    ASSERT_TRUE(World->unplug(qorsim::DongleId));
    ASSERT_TRUE(WaitForText(Entry(TText::StatusDongleUnplugged))) << Shown().toStdString();
    EXPECT_FALSE(Window->EditNomeDongle->isEnabled());

    QElapsedTimer sincePlug;
    ASSERT_TRUE(World->plug(qorsim::DongleId));
    sincePlug.start();
    EXPECT_TRUE(WaitForText(Entry(TText::StatusDongleOpening))) << Shown().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Window->EditNomeDongle->isEnabled(); }));
    EXPECT_GE(sincePlug.elapsed(), static_cast<qint64>(startupMs));
    EXPECT_EQ(Window->EditNomeDongle->text(), "Gateway");
    ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));
    EXPECT_TRUE(WaitForText(Entry(TText::StatusConnected).arg("Station-A").arg(5)));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(StatusLine, TheRecoverActionBringsASplitPairTogether) {
    StartWorld();
    SplitThePair(1);
    OpenWindow();
    ASSERT_TRUE(WaitForText(Entry(TText::StatusPairSplit).arg(5))) << Shown().toStdString();
    ASSERT_TRUE(Window->ButtonRecover->isVisible());
    EXPECT_EQ(Window->ButtonRecover->text(), Entry(TText::StatusRecoverAction));
    int pinsAsked = 0;
    Window->PinHook = [&](const QString&) -> std::optional<QString> {
        ++pinsAsked;
        return std::nullopt;
    };

    Click(Window->ButtonRecover);
    EXPECT_EQ(pinsAsked, 0);
    ExpectOneMessage(MessageText({TText::RecoverLinked, false, 1, TText::None}, Window->Language),
                     QMessageBox::Information);
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_EQ(World->dongle().saved.channel, 1);
    EXPECT_EQ(Window->EditNomeMcu->text(), "Station-A");
    EXPECT_TRUE(WaitForText(Entry(TText::StatusConnected).arg("Station-A").arg(1)));
    EXPECT_FALSE(Window->ButtonRecover->isVisible());
}

// Heard, but not linking with the dongle's PIN: the window asks for the remote device's PIN.
TEST_F(StatusLine, TheRecoverActionAsksForThePinOnlyWhenTheUnitWillNotLink) {
    StartWorld();
    SplitThePair(1);
    ASSERT_TRUE(World->setPin("unit1", "4711"));
    ASSERT_TRUE(World->save("unit1"));
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return Window->ButtonRecover->isVisible(); }));
    std::vector<QString> asked;
    Window->PinHook = [&](const QString& text) -> std::optional<QString> {
        asked.push_back(text);
        return QStringLiteral("4711");
    };
    Click(Window->ButtonRecover);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Entry(TText::RecoverAskPin));
    ExpectOneMessage(MessageText({TText::RecoverPinGiven, false, 1, TText::None}, Window->Language),
                     QMessageBox::Information);
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_EQ(World->dongle().saved.pin, "4711");
}

TEST_F(StatusLine, ALostLinkIsSearchedThenTakenAsASplitPair) {
    StartWorld();
    OpenWindow();
    ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));
    World->setPowered("unit1", false);
    // The supervision declares it lost when it cannot follow it off a noisy channel.
    World->addInterferer(5, -55, 0ms);
    ASSERT_TRUE(WaitForText(Entry(TText::StatusLinkLost), 20000)) << Shown().toStdString();
    EXPECT_FALSE(Window->ButtonRecover->isVisible());
    // Looked for where it was and where the pair hopped to, without an answer.
    Window->LinkSearch.Interval = 50ms;
    ASSERT_TRUE(WaitFor([&] { return Window->ButtonRecover->isVisible(); }, 10000))
        << Shown().toStdString();
    EXPECT_TRUE(Shown().startsWith(Entry(TText::StatusPairSplit).section('%', 0, 0)));
    EXPECT_TRUE(Messages.empty());
}

} // namespace
