// The PIN panel against the simulator: changing and removing the PIN of the pair or of the
// dongle alone, PINs that are not four characters, and a dongle that cannot be read.
#include "WindowFixture.h"

#include "CommandCodes.h"

#include <QLineEdit>

namespace {

using qortest::RunningWindow;

using PinPanel = RunningWindow;

std::string Pin(const qorsim::World& world, const std::string& id) {
    return world.device(id)->saved.pin;
}

// The user types into the PIN edit; the key filter decides what arrives.
void TypePin(TQorKivFormLight& window, const QString& text) {
    window.PageControl->setCurrentWidget(window.TabDevices);
    window.EditPin->clear();
    window.EditPin->setFocus();
    QApplication::setActiveWindow(&window);
    QTest::keyClicks(window.EditPin, text);
}

TEST_F(PinPanel, ChangeAndRemoveThePinOfBothDevices) {
    TypePin(*Window, "4321");
    EXPECT_EQ(Window->EditPin->text(), "4321");
    Click(Window->ButtonChangePin);
    ExpectOneMessage(Text(19), QMessageBox::Information);
    EXPECT_EQ(Pin(*World, qorsim::DongleId), "4321");
    EXPECT_EQ(Pin(*World, "unit1"), "4321");
    EXPECT_EQ(Window->EditPin->text(), "4321"); // kept after a change
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_TRUE(Window->TimerUpdate->isActive());

    Messages.clear();
    Click(Window->ButtonRemovePin);
    ExpectOneMessage(Text(23), QMessageBox::Information);
    EXPECT_EQ(Pin(*World, qorsim::DongleId), qorsim::NoPin);
    EXPECT_EQ(Pin(*World, "unit1"), qorsim::NoPin);
    EXPECT_TRUE(Window->EditPin->text().isEmpty());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

// Removing asks first, naming the devices it would write; No leaves both PINs alone.
TEST_F(PinPanel, RemovalAsksFirstAndNoKeepsThePin) {
    // Set and saved, as a PIN change leaves them.
    for (const char* id : {qorsim::DongleId, "unit1"}) {
        ASSERT_TRUE(World->setPin(id, "7777"));
        ASSERT_TRUE(World->save(id));
    }
    QStringList asked;
    Window->QuestionHook = [&asked](const QString& text) {
        asked << text;
        return false;
    };
    Click(Window->ButtonRemovePin);
    TypePin(*Window, "");
    Click(Window->ButtonChangePin); // an empty PIN is a removal too
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], Text(static_cast<int>(TText::PinRemoveAskBoth)));
    EXPECT_EQ(asked[1], asked[0]);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Pin(*World, qorsim::DongleId), "7777");
    EXPECT_EQ(Pin(*World, "unit1"), "7777");

    // Disconnected, the unit cannot take part: the question names what removing would do.
    DisconnectRemote();
    Click(Window->ButtonRemovePin);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[2], Text(static_cast<int>(TText::PinRemoveAskDongleOnly)));
    EXPECT_EQ(Pin(*World, qorsim::DongleId), "7777");
}

// With the remote device switched off, a change would part the pair: the window asks first,
// naming that; No changes nothing, Yes the dongle alone.
TEST_F(PinPanel, AnUnreachableRemoteDeviceIsNamedBeforeTheDongleIsChangedAlone) {
    ASSERT_TRUE(World->setPowered("unit1", false));
    Answer = false;
    TypePin(*Window, "4321");
    Click(Window->ButtonChangePin);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], Text(static_cast<int>(TText::PinAskDongleOnly)));
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Pin(*World, qorsim::DongleId), qorsim::NoPin);

    Answer = true;
    Click(Window->ButtonChangePin);
    ExpectOneMessage(Text(20), QMessageBox::Information);
    EXPECT_EQ(Pin(*World, qorsim::DongleId), "4321");
    EXPECT_EQ(Pin(*World, "unit1"), qorsim::NoPin);
}

TEST_F(PinPanel, WithoutAConnectedRemoteDeviceOnlyTheDongleChanges) {
    DisconnectRemote();
    TypePin(*Window, "ab-9");
    Click(Window->ButtonChangePin);
    ExpectOneMessage(Text(20), QMessageBox::Information);
    EXPECT_EQ(Pin(*World, qorsim::DongleId), "ab-9");
    EXPECT_EQ(Pin(*World, "unit1"), qorsim::NoPin);

    Messages.clear();
    Click(Window->ButtonRemovePin);
    ExpectOneMessage(Text(24), QMessageBox::Information);
    EXPECT_EQ(Pin(*World, qorsim::DongleId), qorsim::NoPin);
}

TEST_F(PinPanel, TheCurrentPinIsTheOldOne) {
    // The dongle already has a PIN (and the unit the same): it is read and sent as the old one.
    World->setPin(qorsim::DongleId, "7777");
    World->setPin("unit1", "7777");
    TypePin(*Window, "8888");
    Click(Window->ButtonChangePin);
    ExpectOneMessage(Text(19), QMessageBox::Information);
    EXPECT_EQ(Pin(*World, qorsim::DongleId), "8888");
    EXPECT_EQ(Pin(*World, "unit1"), "8888");
}

struct ShortPinCase {
    const char* name;
    bool connected;
    const char* typed;
    int entry;
    bool failure;
};

class PinPanelTyped : public RunningWindow, public testing::WithParamInterface<ShortPinCase> {};

std::string CaseName(const testing::TestParamInfo<ShortPinCase>& info) {
    return info.param.name;
}

TEST_P(PinPanelTyped, ChangeReportsWhatHappened) {
    const ShortPinCase& c = GetParam();
    if (!c.connected) DisconnectRemote();
    Messages.clear();
    TypePin(*Window, c.typed);
    Click(Window->ButtonChangePin);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, Text(c.entry));
    EXPECT_EQ(Messages[0].icon, c.failure ? QMessageBox::Critical : QMessageBox::Information);
    // Nothing was changed by a PIN that is not four characters; nothing was even written.
    if (c.failure) {
        EXPECT_EQ(CommandCount(KivCommand::WritePin), 0);
    }
    EXPECT_EQ(Pin(*World, qorsim::DongleId), qorsim::NoPin);
    EXPECT_EQ(Pin(*World, "unit1"), qorsim::NoPin);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Pins, PinPanelTyped,
    testing::Values(
        // The four-character rule, said before anything is sent.
        ShortPinCase{"ThreeConnected", true, "123", 312, true},
        ShortPinCase{"ThreeDongleOnly", false, "123", 312, true},
        ShortPinCase{"One", true, "x", 312, true},
        ShortPinCase{"BlankAtTheEnd", true, "12 ", 312, true}, // blanks at either end do not count
        ShortPinCase{"Empty", true, "", 23, false},        // empty: no PIN, reported as a removal
        ShortPinCase{"Blanks", false, "    ", 24, false},  // blanks are trimmed: no PIN
        ShortPinCase{"Filtered", false, "12!3", 312, true} // '!' is swallowed
        ),
    CaseName);

TEST_F(PinPanel, ADongleThatCannotBeReadChangesNothing) {
    TypePin(*Window, "4321");
    World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
    Click(Window->ButtonChangePin);
    Click(Window->ButtonRemovePin);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].text, Text(17));
    EXPECT_EQ(Messages[1].text, Text(21));
    EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Window->EditPin->text(), "4321"); // emptied only by a removal that worked
    World->clearFaults(qorsim::DongleId);
    EXPECT_EQ(Pin(*World, qorsim::DongleId), qorsim::NoPin);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(PinPanel, ReadPinPutsTheTrimmedPinIntoTheMaskedEditOnly) {
    World->setPin(qorsim::DongleId, "12  ");
    EXPECT_TRUE(Window->ButtonReadPin->isHidden());
    Window->ButtonReadPinClick();
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Window->EditPin->text(), "12");
    EXPECT_EQ(Window->EditPin->echoMode(), QLineEdit::Password);

    World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
    Window->ButtonReadPinClick();
    ExpectOneMessage(Text(16), QMessageBox::Critical);
    EXPECT_TRUE(Window->EditPin->text().isEmpty());
}

} // namespace
