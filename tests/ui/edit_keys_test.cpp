// The editing keys in the filtered edits, sent as an X11 server sends them: the key with its text.
// The key filters judge typed and pasted characters; every other key edits as in any edit.
#include "WindowFixture.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

using qortest::RunningWindow;
using KeyStroke = qortest::WindowFixture::KeyStroke;

const KeyStroke Delete{Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F))};
const KeyStroke Backspace{Qt::Key_Backspace, Qt::NoModifier, QString(QChar(0x08))};
const KeyStroke Left{Qt::Key_Left, Qt::NoModifier, {}};
const KeyStroke Right{Qt::Key_Right, Qt::NoModifier, {}};
const KeyStroke Home{Qt::Key_Home, Qt::NoModifier, {}};
const KeyStroke End{Qt::Key_End, Qt::NoModifier, {}};
const KeyStroke ShiftLeft{Qt::Key_Left, Qt::ShiftModifier, {}};
const KeyStroke SelectAll{Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01))};
const KeyStroke Copy{Qt::Key_C, Qt::ControlModifier, QString(QChar(0x03))};
const KeyStroke Cut{Qt::Key_X, Qt::ControlModifier, QString(QChar(0x18))};
const KeyStroke Paste{Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16))};
const KeyStroke ShiftInsert{Qt::Key_Insert, Qt::ShiftModifier, {}};
const KeyStroke Undo{Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1A))};
const KeyStroke Dot{Qt::Key_Period, Qt::NoModifier, QStringLiteral(".")};
const KeyStroke Five{Qt::Key_5, Qt::NoModifier, QStringLiteral("5")};

// Every case starts with "1234" in the edit, the cursor at its end and `clipboard` on the
// clipboard. The PIN edit is a password edit, which Qt never lets copy its text out (a cut only
// deletes) and whose undo clears it: `copied` is checked on the others, and `pinShown`, where
// given, is what the PIN edit shows.
struct KeyCase {
    const char* name;
    std::vector<KeyStroke> keys;
    const char* clipboard;
    const char* shown;
    const char* copied;
    const char* pinShown = nullptr;
};

const std::vector<KeyCase>& Cases() {
    static const std::vector<KeyCase> cases = {
        {"DeleteAtTheStart", {Home, Delete}, "", "234", ""},
        {"BackspaceAtTheEnd", {Backspace}, "", "123", ""},
        {"DeleteInTheMiddle", {Left, Left, Delete}, "", "124", ""},
        {"BackspaceAfterHomeAndRight", {Home, Right, Backspace}, "", "234", ""},
        {"DeleteASelection", {ShiftLeft, ShiftLeft, Delete}, "", "12", ""},
        {"SelectAllAndDelete", {SelectAll, Delete}, "", "", ""},
        {"CopyKeepsTheText", {SelectAll, Copy, End, Backspace}, "", "123", "1234"},
        {"CutAndPasteBack", {SelectAll, Cut, Paste}, "", "1234", "1234", ""},
        {"PasteOverASelection", {SelectAll, Paste}, "56", "56", "56"},
        {"ShiftInsertPastes", {SelectAll, ShiftInsert}, "7", "7", "7"},
        {"PasteWithARefusedCharacterIsRefusedWhole", {SelectAll, Paste}, "5.6", "1234", "5.6"},
        {"UndoADelete", {Home, Delete, Undo}, "", "1234", "", ""},
        {"UndoAPaste", {SelectAll, Paste, Undo}, "9", "1234", "9", ""},
        {"TypedRefusedCharacterIsSwallowed", {Home, Dot}, "", "1234", ""},
        {"TypedAcceptedCharacterIsTyped", {Home, Delete, Five}, "", "5234", ""},
    };
    return cases;
}

struct EditCase {
    const char* edit;
    bool password;
};

class EditKeys : public RunningWindow,
                 public ::testing::WithParamInterface<std::tuple<EditCase, std::size_t>> {};

TEST_P(EditKeys, EditAsInAnyEdit) {
    const auto& [editCase, index] = GetParam();
    const KeyCase& c = Cases()[index];
    auto* edit = Window->findChild<QLineEdit*>(editCase.edit);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromLatin1(c.clipboard));
    Focus(edit);
    Press(edit, SelectAll);
    Press(edit, Delete);
    for (const QChar digit : QStringLiteral("1234"))
        Press(edit, {static_cast<Qt::Key>(digit.unicode()), Qt::NoModifier, QString(digit)});
    ASSERT_EQ(edit->text(), "1234");
    World->clearRecords();

    for (const KeyStroke& stroke : c.keys)
        Press(edit, stroke);
    const bool pinDiffers = editCase.password && c.pinShown != nullptr;
    EXPECT_EQ(edit->text(), QString::fromLatin1(pinDiffers ? c.pinShown : c.shown));
    if (!editCase.password) {
        EXPECT_EQ(clipboard->text(), QString::fromLatin1(c.copied));
    }
    // Editing sends nothing and shows nothing; the window stays open.
    EXPECT_TRUE(World->commands().empty());
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(Window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, EditKeys,
                         ::testing::Combine(::testing::Values(EditCase{"EditNomeDongle", false},
                                                              EditCase{"EditIndirizzoDongle",
                                                                       false},
                                                              EditCase{"EditNomeMcu", false},
                                                              EditCase{"EditIndirizzoMcu", false},
                                                              EditCase{"EditPin", true}),
                                            ::testing::Range<std::size_t>(0, Cases().size())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).edit) + "_" +
                                    Cases()[std::get<1>(info.param)].name;
                         });

// A device name may hold characters the filter refuses; the editing keys still work on it, and
// a paste with a refused character is still refused.
TEST_F(RunningWindow, ARefusedCharacterFromTheDeviceStaysEditable) {
    World->setName(qorsim::DongleId, "Hub.1");
    Window->DongleExit();
    ASSERT_EQ(Window->EditNomeDongle->text(), "Hub.1");
    Focus(Window->EditNomeDongle);
    Press(Window->EditNomeDongle, End);
    Press(Window->EditNomeDongle, Backspace);
    EXPECT_EQ(Window->EditNomeDongle->text(), "Hub.");
    QGuiApplication::clipboard()->setText("x!");
    Press(Window->EditNomeDongle, Paste);
    EXPECT_EQ(Window->EditNomeDongle->text(), "Hub.");
    QGuiApplication::clipboard()->setText("x");
    Press(Window->EditNomeDongle, Paste);
    EXPECT_EQ(Window->EditNomeDongle->text(), "Hub.x");
}

} // namespace
