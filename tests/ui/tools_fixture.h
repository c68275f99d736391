// A real window on the offscreen platform against the in-process simulator, for the tests of
// the network, spectrum analyzer, PIN and reprogramming areas. Message boxes are recorded
// instead of shown.
#pragma once

#include "PtyPeer.h"
#include "QorKivLight.h"
#include "World.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace toolstest {

inline QApplication& Application() {
    static int argc = 1;
    static char name[] = "tools-test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Message {
    QString text;
    QMessageBox::Icon icon;
};

// The default world (three remote units: Station-A bound and connected on channel 5,
// Station-B on 9, Station-C with a PIN on 12), without the roving interferer.
class ToolsWindow : public testing::Test {
protected:
    void SetUp() override {
        Application();
        World = std::make_unique<qorsim::World>(Scenario());
        World->setRovingInterferer(false);
        std::string error;
        ASSERT_TRUE(World->start(Registry.dir(), &error)) << error;
        Window = std::make_unique<TQorKivFormLight>(
            nullptr, [this](const QString& text, QMessageBox::Icon icon) {
                Messages.push_back({text, icon});
                if (OnMessage) OnMessage(Messages.back());
            });
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    void TearDown() override {
        Window.reset();
        World->stop();
    }

    virtual qorsim::Scenario Scenario() { return qorsim::World::defaultScenario(); }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Clicks `button` at the first moment the window handles events after this call: inside a
    // long run, that is at its first point of event processing.
    void ClickSoon(QPushButton* button, std::function<void()> before = {}) {
        QTimer::singleShot(0, Window.get(), [this, button, before] {
            if (before) before();
            Click(button);
        });
    }

    QString Text(int entry) const { return Window->LoadText(entry); }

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

    qortest::TempRegistry Registry;
    std::unique_ptr<qorsim::World> World;
    std::unique_ptr<TQorKivFormLight> Window;
    std::vector<Message> Messages;
    std::function<void(const Message&)> OnMessage;
};

} // namespace toolstest
