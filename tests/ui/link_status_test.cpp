// The link display driven by the status timer: pictures, labels and bars, hops, a vanished dongle.
#include "WindowFixture.h"

#include <QTimer>

#include <algorithm>

namespace {

using qortest::WindowFixture;

// Fixture for the link display: it adds a helper that opens the window on a started world and
// waits for the link, and a counter over the frames the world has recorded.
class Link : public WindowFixture {
protected:
    // The world is started before the window opens, so the first status ticks find the dongle and
    // its paired unit; the helper returns once the connected picture is visible.
    void OpenConnected() {
        StartWorld();
        OpenWindow();
        ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));
    }

    // Counts the recorded frames whose command byte and target both match; targets 0 and 1 are the
    // local and remote panels, as the hop test reads them.
    int CountCommands(std::uint8_t command, int target) const {
        const auto commands = World->commands();
        return static_cast<int>(std::count_if(commands.begin(), commands.end(), [&](const auto& c) {
            return c.command == command && c.target == target;
        }));
    }
};

// No world is started here, so the dongle cannot open; the wrong pictures are forced first to show
// that the ticks themselves swap them and reset the quality label.
TEST_F(Link, ClosedDongleShowsOnlyTheNotConnectedPicture) {
    OpenWindow();
    Window->ImageConnected->show();
    Window->ImageNotConnected->hide();
    Ticks(2);
    EXPECT_FALSE(Window->ImageConnected->isVisible());
    EXPECT_TRUE(Window->ImageNotConnected->isVisible());
    EXPECT_EQ(Window->LabelLink->text(), "Quality (0)");
}

TEST_F(Link, AHopRefreshesBothPanelsOnce) {
    OpenConnected();
    ASSERT_EQ(Window->ComboCanale->currentText(), "5");
    // Cleared so the read counts below include only what the hop causes.
    World->clearRecords();

    // Above the hop threshold on the pair's channel only, yet weak enough to leave the link up.
    const int noise = World->addInterferer(5, -66, std::chrono::milliseconds(0));
    // Up to 10 seconds for the first hop; on failure the message prints the energy label, hop
    // count, channel and connection state, with 9 standing for no current link.
    ASSERT_TRUE(WaitFor([&] { return Window->LastHopCount == 1; }, 10000))
        << Window->LabelEnergy->text().toStdString() << " hops " << Window->Dongle->GetHopCount()
        << " channel " << int(World->dongle().live.channel) << " connected "
        << int(Window->Dongle->Current ? Window->Dongle->Current->Connected : 9);
    // Removed at once so the pair is not pushed into a second hop during the ticks below.
    World->removeInterferer(noise);
    const int channel = World->dongle().live.channel;
    EXPECT_NE(channel, 5);
    EXPECT_EQ(Window->ComboCanale->currentText(), QString::number(channel));
    EXPECT_EQ(CountCommands(1, 0), 1); // the local panel's read
    // Remote reads are only recorded here, so the later check catches repeats without fixing how
    // many the hop needs.
    const int remoteReads = CountCommands(1, 1);

    // Five more ticks must add no reads on either panel: each hop refreshes the panels once, not
    // on every tick.
    Ticks(5);
    EXPECT_EQ(Window->LastHopCount, 1);
    EXPECT_EQ(CountCommands(1, 0), 1);
    EXPECT_EQ(CountCommands(1, 1), remoteReads);
    EXPECT_TRUE(Window->ImageConnected->isVisible());
    EXPECT_TRUE(Messages.empty());
}

struct BarCase {
    const char* name;
    // Changes the world and gives the value the label should then show.
    std::function<int(qorsim::World&)> change;
    const char* label;
};

class Bars : public Link, public ::testing::WithParamInterface<BarCase> {};

TEST_P(Bars, ShowTheValueAndClampTheBar) {
    OpenConnected();
    const int value = GetParam().change(*World);
    // The label's object name picks both the word in the text and which bar is checked.
    const bool quality = GetParam().label == std::string("LabelLink");
    const QString text = QStringLiteral("%1 (%2)").arg(quality ? "Quality" : "Energy").arg(value);
    auto* label = Window->findChild<QLabel*>(GetParam().label);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(WaitFor([&] { return label->text() == text; }))
        << label->text().toStdString() << " instead of " << text.toStdString();
    if (quality) {
        EXPECT_GT(value, 50); // the one quality case lies beyond the bar
    }
    const QProgressBar* bar = quality ? Window->ProgressBarLink : Window->ProgressBarEnergy;
    // The bar keeps the value within 0 to 50: the -6 energy case leaves the bar at 0, and a
    // quality above 50 leaves it at 50.
    EXPECT_EQ(bar->value(), std::clamp(value, 0, 50));
}

INSTANTIATE_TEST_SUITE_P(Values, Bars,
                         ::testing::Values(BarCase{"EnergyBelowTheFloor",
                                                   [](qorsim::World& w) {
                                                       w.setNoiseFloor(-100, 0);
                                                       return -6;
                                                   },
                                                   "LabelEnergy"},
                                           BarCase{"EnergyWithinTheRange",
                                                   [](qorsim::World& w) {
                                                       w.setNoiseFloor(-94, 0);
                                                       w.addInterferer(
                                                           5, -80, std::chrono::milliseconds(0));
                                                       return 14;
                                                   },
                                                   "LabelEnergy"},
                                           BarCase{"QualityAboveTheRange",
                                                   [](qorsim::World& w) {
                                                       w.setNoiseFloor(-94, 0);
                                                       w.setPowerCode(qorsim::DongleId, 0xFF);
                                                       w.setPowerCode("unit1", 0xFF);
                                                       w.setPosition("unit1", 0);
                                                       // Both ends at full power with the unit at position
                                                       // 0 give a strong signal; adding 94 matches the
                                                       // noise floor of -94 set above, and the result must
                                                       // exceed 50.
                                                       return *w.signalAtDongle("unit1") + 94;
                                                   },
                                                   "LabelLink"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Link, ALostRemoteDeviceTurnsThePictureWithoutAMessage) {
    OpenConnected();
    // The unit is powered off without any message; the interferer below is what lets the
    // supervision drop it.
    World->setPowered("unit1", false);
    // The supervision declares it lost when it cannot follow it off a noisy channel.
    World->addInterferer(5, -55, std::chrono::milliseconds(0));
    // Up to 20 seconds, since losing a unit takes longer than a hop.
    ASSERT_TRUE(WaitFor([&] { return Window->ImageNotConnected->isVisible(); }, 20000));
    EXPECT_FALSE(Window->ImageConnected->isVisible());
    EXPECT_EQ(Window->LabelLink->text(), "Quality (0)");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Link, AnUnpluggedDongleLeavesTheWindowAliveAndNotConnected) {
    OpenConnected();
    Retype(Window->EditNomeDongle, "Late");
    ASSERT_TRUE(World->unplug(qorsim::DongleId));

    // A change made before the next tick fails within the line time-outs and says so.
    PressEnter(Window->EditNomeDongle);
    ASSERT_GE(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].text, Text(6));
    EXPECT_TRUE(Messages[1].text.startsWith(Text(5)));

    ASSERT_TRUE(WaitFor([&] { return Window->ImageNotConnected->isVisible(); }));
    EXPECT_FALSE(Window->ImageConnected->isVisible());
    EXPECT_FALSE(Window->Dongle->IsOpen());
    // Each control that would talk to the dongle is off once it is closed.
    for (QWidget* control : std::initializer_list<QWidget*>{
             Window->EditNomeDongle, Window->ComboPotenzaDongle, Window->EditNomeMcu,
             Window->ComboCanale, Window->ButtonScan, Window->ButtonScanEnergy})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    const auto shown = Messages.size();
    Ticks(3);
    // Later ticks find the dongle closed and add no message, so the user sees the failure only
    // once.
    EXPECT_EQ(Messages.size(), shown); // the timer never reports
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

} // namespace
