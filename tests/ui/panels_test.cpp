// The device panels driven as a user would: typing, Enter, focus leaving, choosing from lists.
#include "WindowFixture.h"

#include "CommandCodes.h"
#include "QorDevice.h"

#include <QTimer>

#include <algorithm>

namespace {

using qortest::WindowFixture;

// Fixture for every test in this file except the Unbound ones. Each test starts with the simulated
// world running and the window open, and the remote unit's name edit must be enabled. The world's
// command records are then emptied, so counts and command lists see only what the test itself
// causes.
class Panels : public WindowFixture {
protected:
    void SetUp() override {
        StartWorld();
        OpenWindow();
        // An ASSERT in SetUp stops the test before its body. The Unbound test shows that this edit
        // is disabled when the dongle has no bound address, so such a scenario cannot use this
        // fixture.
        ASSERT_TRUE(Window->EditNomeMcu->isEnabled());
        // Cleared after the window has opened, so the reads the window did while opening do not
        // count in CommandCount or World->commands().
        World->clearRecords();
    }

    // Returned by value and fetched from the world at each call, so every check sees the device as
    // it is after the last action, not a snapshot from SetUp.
    qorsim::DeviceState Dongle() const { return World->dongle(); }
    // The pointer from device() is dereferenced without a check, so every test here relies on a
    // device with id "unit1" being in the world.
    qorsim::DeviceState Unit1() const { return *World->device("unit1"); }
};

TEST_F(Panels, NameChangesRoundTripThroughBothDevices) {
    Retype(Window->EditNomeDongle, "Hub_2");
    PressEnter(Window->EditNomeDongle);
    // The saved settings are checked, not only the live ones, so the name must have been stored on
    // the device. The edit must then show the value read back from the device.
    EXPECT_EQ(Dongle().saved.name, "Hub_2");
    EXPECT_EQ(Window->EditNomeDongle->text(), "Hub_2");

    Retype(Window->EditNomeMcu, "Pump-7");
    PressEnter(Window->EditNomeMcu);
    EXPECT_EQ(Unit1().saved.name, "Pump-7");
    EXPECT_EQ(Window->EditNomeMcu->text(), "Pump-7");
    EXPECT_TRUE(Messages.empty());
    // The exchange must leave the status timer running.
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(Panels, AddressChangesRoundTripAndKeepThePairConnected) {
    Retype(Window->EditIndirizzoDongle, "4660");
    PressEnter(Window->EditIndirizzoDongle);
    EXPECT_EQ(Dongle().saved.address, 4660);
    EXPECT_EQ(Window->EditIndirizzoDongle->text(), "4660");
    // After the dongle's own address changes, the remote name edit stays enabled: the window still
    // sees the pair as connected.
    EXPECT_TRUE(Window->EditNomeMcu->isEnabled());

    Retype(Window->EditIndirizzoMcu, "8738");
    PressEnter(Window->EditIndirizzoMcu);
    EXPECT_EQ(Unit1().saved.address, 8738);
    // Changing the remote's address also moves the dongle's bound address to the new one, which is
    // what keeps the pair together.
    EXPECT_EQ(Dongle().saved.boundAddress, 8738);
    EXPECT_EQ(Window->EditIndirizzoMcu->text(), "8738");
    EXPECT_TRUE(Messages.empty());
    // The connected image may appear only after later status ticks, hence WaitFor rather than a
    // direct check.
    ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));
}

// One case of the AddressText suite. It holds the object name of the edit to type into, the text
// to type, the message-table entry expected, and the text the edit must show afterwards. The name
// field only names the test instance.
struct AddressCase {
    const char* name;
    const char* edit;
    const char* typed;
    int entry; // 0: no message
    // The device's address before the case: 4097 for the dongle and 8193 for the remote in the
    // default scenario, the same values the test checks on the devices at the end.
    const char* shown;
};

class AddressText : public Panels, public ::testing::WithParamInterface<AddressCase> {};

// An empty edit or an address the devices do not take never reaches a device: the edit shows
// the device's address again, and a number gets the range the devices take.
TEST_P(AddressText, OutsideTheAddressesNothingIsSent) {
    const AddressCase& c = GetParam();
    // The edit is looked up by object name so one case list covers both edits. A name that finds
    // no child fails the case at ASSERT_NE instead of dereferencing null.
    auto* edit = Window->findChild<QLineEdit*>(c.edit);
    ASSERT_NE(edit, nullptr);
    Retype(edit, c.typed);
    PressEnter(edit);
    // No SetAddress command may go out, whether the text was refused with a message or ignored
    // without one.
    EXPECT_EQ(CommandCount(KivCommand::SetAddress), 0);
    EXPECT_EQ(edit->text(), c.shown);
    // Entry 0 marks the empty-edit cases. These are answered without any message; the edit just
    // shows the device's address again.
    if (c.entry == 0) {
        EXPECT_TRUE(Messages.empty());
    } else {
        ExpectOneMessage(Text(c.entry), QMessageBox::Critical);
    }
    EXPECT_EQ(Dongle().saved.address, 4097);
    EXPECT_EQ(Unit1().saved.address, 8193);
}

// 0 and 65535 are refused for the remote, and 0, 65537 and 70000 for the dongle. The twenty-digit
// text is 2^64 + 1, past what an unsigned 64-bit integer holds, and must be refused like the
// others. The last lambda names each instance after its case, e.g.
// Cases/AddressText.OutsideTheAddressesNothingIsSent/Dongle0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressText,
    ::testing::Values(AddressCase{"DongleEmpty", "EditIndirizzoDongle", "", 0, "4097"},
                      AddressCase{"RemoteEmpty", "EditIndirizzoMcu", "", 0, "8193"},
                      // The range the devices take, said before anything is sent.
                      AddressCase{"Dongle0", "EditIndirizzoDongle", "0", 313, "4097"},
                      AddressCase{"Remote0", "EditIndirizzoMcu", "0", 313, "8193"},
                      AddressCase{"Remote65535", "EditIndirizzoMcu", "65535", 313, "8193"},
                      AddressCase{"Dongle70000", "EditIndirizzoDongle", "70000", 313, "4097"},
                      AddressCase{"Remote70000", "EditIndirizzoMcu", "70000", 313, "8193"},
                      AddressCase{"Dongle65537", "EditIndirizzoDongle", "65537", 313, "4097"},
                      AddressCase{"DongleTwentyDigits", "EditIndirizzoDongle",
                                  "18446744073709551617", 313, "4097"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device is never left nameless: an emptied or blank name is refused with the rule, and the
// device's name is shown again.
TEST_F(Panels, ABlankNameIsRefusedWithTheRule) {
    // Both name edits go through the same checks. SCOPED_TRACE adds the edit's object name to any
    // failure, so the failing edit is known.
    for (QLineEdit* edit : {Window->EditNomeDongle, Window->EditNomeMcu}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // Taken once before the inner loop. After every refusal the edit must show this text
        // again, so the second refusal also proves the first left the name as it was.
        const QString before = edit->text();
        for (const char* typed : {"", "   "}) {
            // Cleared each round, so ExpectOneMessage sees only the message for this attempt.
            Messages.clear();
            Retype(edit, typed);
            PressEnter(edit);
            ExpectOneMessage(Text(static_cast<int>(TText::NameBlank)), QMessageBox::Critical);
            EXPECT_EQ(edit->text(), before);
        }
    }
    // Counted over the whole loop: none of the four attempts sent a name.
    EXPECT_EQ(CommandCount(KivCommand::SetName), 0);
    EXPECT_EQ(Dongle().saved.name, "Gateway");
    EXPECT_EQ(Unit1().saved.name, "Station-A");
}

TEST_F(Panels, PowerChoicesRoundTripThroughBothDevices) {
    // The saved code and the shown text are both checked on each list. Index 0 pairs with code
    // 0x4C and index 2 with 0xFF.
    Choose(Window->ComboPotenzaDongle, 0);
    EXPECT_EQ(Dongle().saved.powerCode, 0x4C);
    EXPECT_EQ(Window->ComboPotenzaDongle->currentText(), "min (-10dBm)");

    Choose(Window->ComboPotenzaMcu, 2);
    EXPECT_EQ(Unit1().saved.powerCode, 0xFF);
    EXPECT_EQ(Window->ComboPotenzaMcu->currentText(), "max (+3dBm)");

    // Back to the default: command 19 with 0xBC, then the save (command 14), to the dongle.
    World->clearRecords();
    // The records were cleared just before, so the first command 19 that find_if meets is the one
    // sent by this choice.
    Choose(Window->ComboPotenzaDongle, 1);
    const auto commands = World->commands();
    const auto set = std::find_if(commands.begin(), commands.end(),
                                  [](const qorsim::Command& c) { return c.command == 19; });
    ASSERT_NE(set, commands.end());
    // Checked before set[1] is read, so a record that ends at the set command fails here instead
    // of reading past the end.
    ASSERT_NE(set + 1, commands.end());
    EXPECT_EQ(set->target, 0);
    EXPECT_EQ(set->data, qorsim::Bytes{0xBC});
    // The save must follow the set directly, with no command between them, and go to the same
    // target.
    EXPECT_EQ(set[1].command, 14);
    EXPECT_EQ(set[1].target, 0);
    EXPECT_EQ(Dongle().saved.powerCode, 0xBC);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Panels, ChannelChoiceMovesThePair) {
    // A single choice on the shared channel list must move both devices. The pair must then be
    // seen as connected again on the new channel.
    Choose(Window->ComboCanale, 11);
    EXPECT_EQ(Dongle().saved.channel, 11);
    EXPECT_EQ(Unit1().saved.channel, 11);
    EXPECT_EQ(Window->ComboCanale->currentText(), "11");
    EXPECT_TRUE(Messages.empty());
    ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));
}

TEST_F(Panels, LeavingAnEditWithoutEnterPutsTheStoredValueBack) {
    Retype(Window->EditNomeDongle, "Typed");
    // Tab moves focus away without Enter. The live name is checked as well as the edit, so not
    // even an unsaved change reached the dongle.
    QTest::keyClick(Window->EditNomeDongle, Qt::Key_Tab);
    EXPECT_EQ(Window->EditNomeDongle->text(), "Gateway");
    EXPECT_EQ(Dongle().live.name, "Gateway");

    Retype(Window->EditIndirizzoMcu, "77");
    // Focus moved by code also counts as leaving the edit.
    Focus(Window->EditNomeDongle);
    EXPECT_EQ(Window->EditIndirizzoMcu->text(), "8193");

    // Text typed over a power list is no choice; leaving shows the device's power again.
    Focus(Window->ComboPotenzaMcu);
    TypeText(Window->ComboPotenzaMcu, "xyz");
    // Checked so that the restore below is really tested: the typed text did show in the list
    // before focus left.
    EXPECT_TRUE(Window->ComboPotenzaMcu->currentText().contains("xyz"));
    QTest::keyClick(Window->ComboPotenzaMcu, Qt::Key_Tab);
    EXPECT_EQ(Window->ComboPotenzaMcu->currentText(), "default (0dBm)");
    // 0xBC is the code that PowerChoicesRoundTripThroughBothDevices pairs with the middle entry.
    // The typed text changed nothing on the unit.
    EXPECT_EQ(Unit1().saved.powerCode, 0xBC);
    EXPECT_TRUE(Messages.empty());
}

struct TypingCase {
    const char* edit;
    const char* typed;
    const char* shown;
};

class Typing : public Panels, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, KeysAreFilteredAsTheEditAllows) {
    auto* edit = Window->findChild<QLineEdit*>(GetParam().edit);
    ASSERT_NE(edit, nullptr);
    // fromUtf8 turns a multi-byte UTF-8 sequence in a case into one character before it is typed,
    // so the filter sees single characters.
    Retype(edit, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(edit->text(), QString::fromUtf8(GetParam().shown));
    // Retype alone, without Enter, must leave the command record empty.
    EXPECT_TRUE(World->commands().empty()); // typing alone sends nothing
}

// Address edits keep digits only. Name edits keep letters, digits, blanks, underscores and
// hyphens, and stop at nine characters ("Longer-th" is nine). The UTF-8 literal is split after
// \xA9 because a following 'd' is a hex digit and would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Filters, Typing,
                         ::testing::Values(TypingCase{"EditIndirizzoDongle", "12a3", "123"},
                                           TypingCase{"EditIndirizzoMcu", "4-5.6 x", "456"},
                                           TypingCase{"EditNomeDongle", "A b_c-9", "A b_c-9"},
                                           TypingCase{"EditNomeMcu",
                                                      "ab.c\xC3\xA9"
                                                      "d!",
                                                      "abcd"},
                                           TypingCase{"EditNomeDongle", "Longer-than-9",
                                                      "Longer-th"}));

struct FailureCase {
    const char* name;
    // Each case's action gets the fixture, so it can type, inject a fault and press Enter in the
    // order that case needs.
    std::function<void(Panels&)> act;
    // The message-table entry expected as the first message.
    int entry;
};

class Failures : public Panels, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ShowTheirEntryWithTheErrorIconAndRestartTheTimer) {
    GetParam().act(*this);
    // Only the first message is checked. SilentDongleAfterAFailedNameShowsEntry5WithShortIo shows
    // a second one can follow.
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages[0].text, Text(GetParam().entry));
    EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Failures,
    ::testing::Values(
        FailureCase{"DongleNameWithSilentDongle",
                    [](Panels& t) {
                        // The text is typed before the fault is injected, so only the exchange
                        // started by Enter meets the silent dongle.
                        t.Retype(t.Window->EditNomeDongle, "Mute");
                        t.World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
                        t.PressEnter(t.Window->EditNomeDongle);
                    },
                    6},
        FailureCase{"DonglePowerWithSilentDongle",
                    [](Panels& t) {
                        t.Choose(t.Window->ComboPotenzaDongle, 2, [&t] {
                            t.World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
                        });
                    },
                    9},
        FailureCase{"RemoteNameWithRemoteOff",
                    [](Panels& t) {
                        t.Retype(t.Window->EditNomeMcu, "Gone");
                        // Switching unit1 off leaves the dongle answering while the remote does
                        // not.
                        t.World->setPowered("unit1", false);
                        t.PressEnter(t.Window->EditNomeMcu);
                    },
                    11},
        FailureCase{"RemotePowerWithRemoteOff",
                    [](Panels& t) {
                        t.Choose(t.Window->ComboPotenzaMcu, 0,
                                 [&t] { t.World->setPowered("unit1", false); });
                    },
                    13},
        FailureCase{"ChannelWithSilentDongle",
                    [](Panels& t) {
                        t.Choose(t.Window->ComboCanale, 3, [&t] {
                            t.World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
                        });
                    },
                    14}),
    [](const auto& info) { return std::string(info.param.name); });

// Derives from WindowFixture directly: the Panels SetUp asserts an enabled remote edit, which this
// scenario does not give.
class Unbound : public WindowFixture {};

TEST_F(Unbound, RemoteNameWithoutConnectedDeviceFailsWithoutAnExchange) {
    auto scenario = qorsim::World::defaultScenario();
    // A bound address of 0 starts the dongle with no remote device paired, so the window opens
    // with the remote name panel disabled.
    scenario.dongle.settings.boundAddress = 0;
    StartWorld(scenario);
    OpenWindow();
    ASSERT_TRUE(Window->Dongle->IsOpen());
    EXPECT_FALSE(Window->EditNomeMcu->isEnabled());
    EXPECT_TRUE(Window->EditNomeDongle->isEnabled());
    World->clearRecords();
    // The panel is disabled now; the handler itself still refuses without a connected device.
    QChar enter(13);
    // The key handler is called directly with a carriage return, because a key click would not
    // reach a disabled edit.
    Window->EditNomeMcuKeyPress(enter);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, Text(11));
    EXPECT_FALSE(Window->EditNomeMcu->isEnabled());
    // No command 15 may appear, so the refusal came before any exchange with a device.
    for (const auto& c : World->commands())
        EXPECT_NE(c.command, 15);
}

TEST_F(Panels, SilentDongleAfterAFailedNameShowsEntry5WithShortIo) {
    Retype(Window->EditNomeDongle, "Mute");
    World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
    PressEnter(Window->EditNomeDongle);
    // The failed name gives the first message. The dongle's status follows, with StatusShortIo
    // appended to entry 5. After that the dongle panel is disabled and emptied.
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1].text, Text(5) + QString::number(StatusShortIo) + ".");
    EXPECT_FALSE(Window->EditNomeDongle->isEnabled());
    EXPECT_TRUE(Window->EditNomeDongle->text().isEmpty());
}

} // namespace
