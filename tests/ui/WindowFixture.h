// The fixture of the window tests: a private registry, the in-process simulator, and a real
// window on the offscreen platform whose message boxes are recorded instead of shown.
// WindowFixture starts nothing by itself (StartWorld, OpenWindow); RunningWindow starts the world
// of Scenario() and the window before each test.
#pragma once

#include "PtyPeer.h"
#include "QorKivLight.h"
#include "Texts.h"
#include "World.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace qortest {

struct RecordedMessage {
    QString text;
    QMessageBox::Icon icon;
};

// One application for the whole test program, gone before the program's static objects are:
// destroying it during exit crashes inside Qt.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Windows never appear on a desktop, however the test is started.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        App = std::make_unique<QApplication>(Argc, Argv);
    }
    void TearDown() override { App.reset(); }

private:
    int Argc = 1;
    char Name[12] = "window-test";
    char* Argv[2] = {Name, nullptr};
    std::unique_ptr<QApplication> App;
};

// Google Test owns the environment it is given.
inline ::testing::Environment* const Application =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Public: table-driven cases act on the fixture from outside.
class WindowFixture : public ::testing::Test {
public:
    void SetUp() override { ASSERT_NE(QApplication::instance(), nullptr); }

    void TearDown() override {
        Window.reset();
        if (World) World->stop();
    }

    // The default world (three remote units: Station-A bound and connected on channel 5,
    // Station-B on 9, Station-C with a PIN on 12) without its roving interferer, so nothing hops
    // unless a test makes it.
    void StartWorld(qorsim::Scenario scenario = qorsim::World::defaultScenario()) {
        scenario.roving.enabled = false;
        World = std::make_unique<qorsim::World>(std::move(scenario));
        std::string error;
        ASSERT_TRUE(World->start(Registry.dir(), &error)) << error;
    }

    void OpenWindow() {
        Window = std::make_unique<TQorKivFormLight>(
            nullptr, [this](const QString& text, QMessageBox::Icon icon) {
                Messages.push_back({text, icon});
                if (OnMessage) OnMessage(Messages.back());
            });
        // Questions are answered by the test, Yes unless it says otherwise.
        Window->QuestionHook = [this](const QString& text) {
            Questions.push_back(text);
            return Answer;
        };
        Window->show();
        Window->activateWindow();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    static bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
        return QTest::qWaitFor(condition, ms);
    }

    // Lets the status timer run for about `ticks` ticks.
    static void Ticks(int ticks) { QTest::qWait(ticks * 110); }

    // Gives an edit the focus by clicking it, as a user would.
    static void Focus(QWidget* control) {
        QTest::mouseClick(control, Qt::LeftButton);
        if (QApplication::focusWidget() != control) control->setFocus(Qt::MouseFocusReason);
    }

    // A key as an X11 server delivers it: editing keys come with a control character as their
    // text (Delete 0x7F, Backspace 0x08, Ctrl+A 0x01, ...); arrows, Home and End with none.
    struct KeyStroke {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    static void Press(QWidget* control, const KeyStroke& stroke) {
        QTest::sendKeyEvent(QTest::Press, control, stroke.key, stroke.text, stroke.modifiers);
        QTest::sendKeyEvent(QTest::Release, control, stroke.key, stroke.text, stroke.modifiers);
    }

    // Clicks an edit, selects its text and deletes it, and types `text`.
    static void Retype(QLineEdit* edit, const QString& text) {
        Focus(edit);
        Press(edit, {Qt::Key_Home, Qt::NoModifier, {}});
        Press(edit, {Qt::Key_End, Qt::ShiftModifier, {}});
        Press(edit, {Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F))});
        TypeText(edit, text);
    }

    // Key by key, non-ASCII characters included (keyClicks takes ASCII only).
    static void TypeText(QWidget* control, const QString& text) {
        for (const QChar c : text) {
            const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Press, control, key, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, control, key, QString(c), Qt::NoModifier);
        }
    }

    static void PressEnter(QWidget* control) { QTest::keyClick(control, Qt::Key_Return); }

    // Opens the drop-down list and clicks an item; `whileOpen` runs while the list is shown.
    static void Choose(QComboBox* combo, int item, const std::function<void()>& whileOpen = {}) {
        Focus(combo);
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(WaitFor([view] { return view->isVisible(); }));
        if (whileOpen) whileOpen();
        const QRect r = view->visualRect(view->model()->index(item, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_TRUE(WaitFor([view] { return !view->isVisible(); }));
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Clicks `button` at the first moment the window handles events after this call: inside a
    // long run, that is at its first point of event processing.
    void ClickSoon(QPushButton* button, std::function<void()> before = {}) {
        QTimer::singleShot(0, Window.get(), [this, button, before] {
            if (before) before();
            Click(button);
        });
    }

    QString Text(int entry) const { return LoadText(entry, Window ? Window->Language : 0); }

    std::vector<QString> MessageTexts() const {
        std::vector<QString> texts;
        for (const auto& m : Messages)
            texts.push_back(m.text);
        return texts;
    }

    void ExpectOneMessage(const QString& text, QMessageBox::Icon icon) {
        ASSERT_EQ(Messages.size(), 1u)
            << (Messages.empty() ? QString() : Messages.back().text).toStdString();
        EXPECT_EQ(Messages.front().text.toStdString(), text.toStdString());
        EXPECT_EQ(Messages.front().icon, icon);
    }

    // Texts of the rows of the device list: name, address, channel, connection.
    std::vector<std::vector<QString>> Rows() const {
        std::vector<std::vector<QString>> rows;
        for (int i = 0; i < Window->ListDevice->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = Window->ListDevice->topLevelItem(i);
            rows.push_back({item->text(0), item->text(1), item->text(2), item->text(3)});
        }
        return rows;
    }

    // Scans first..last on the network tab with the buttons.
    void Scan(const QString& first, const QString& last) {
        Window->PageControl->setCurrentWidget(Window->TabScansione);
        Window->EditStartCh->setText(first);
        Window->EditEndCh->setText(last);
        Click(Window->ButtonScan);
    }

    // Disconnects the remote device with the network tab's button, as a user would.
    void DisconnectRemote() {
        Window->PageControl->setCurrentWidget(Window->TabScansione);
        ASSERT_TRUE(Window->ButtonDisconnectMcu->isEnabled());
        Click(Window->ButtonDisconnectMcu);
        ASSERT_TRUE(Messages.empty());
        ASSERT_FALSE(World->dongle().linked);
    }

    int CommandCount(std::uint8_t command) const {
        int count = 0;
        for (const qorsim::Command& c : World->commands())
            if (c.command == command) ++count;
        return count;
    }

    TempRegistry Registry;
    std::unique_ptr<qorsim::World> World;
    std::vector<RecordedMessage> Messages;
    std::function<void(const RecordedMessage&)> OnMessage;
    std::vector<QString> Questions;
    bool Answer = true;
    std::unique_ptr<TQorKivFormLight> Window;
};

// The world of Scenario() and the window, started before each test.
class RunningWindow : public WindowFixture {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(StartWorld(Scenario()));
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
    }

    virtual qorsim::Scenario Scenario() { return qorsim::World::defaultScenario(); }
};

} // namespace qortest
