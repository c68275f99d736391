// qorkiv-screenshot DIR: pictures of the real window against the in-process simulator's default
// world, for the documentation: window-devices.png, window-network.png, window-spectrum.png in the
// Italian the window starts with, window-devices-<code>.png after a click on each other flag, and
// status-<state>.png, the status line in each of its states (in English), with
// window-status-split.png, the whole window offering the recover action.
#include "ChildProcess.h"
#include "PortList.h"
#include "PtyPeer.h"
#include "QorKivLight.h"
#include "Texts.h"
#include "World.h"

#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

bool Save(TQorKivFormLight& window, QWidget* page, const QDir& dir, const char* name) {
    window.PageControl->setCurrentWidget(page);
    QTest::qWait(300); // a few status ticks, so the link display moves
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "qorkiv-screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool SaveWidget(QWidget* widget, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "qorkiv-screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A window in English whose status line is to show `entry` (its text up to the first argument).
struct TStatusWindow {
    explicit TStatusWindow() : Window(nullptr, [](const QString&, QMessageBox::Icon) {}) {
        Window.show();
        if (!QTest::qWaitForWindowExposed(&Window))
            std::fprintf(stderr, "qorkiv-screenshot: the window did not show\n");
        QTest::mouseClick(Window.ImageEng, Qt::LeftButton);
    }
    bool Shows(TText entry, int ms = 20000) {
        const QString text = LoadText(entry, LanguageEnglish);
        const QString start = text.left(text.indexOf(QLatin1Char('%')));
        const bool shown =
            QTest::qWaitFor([&] { return Window.LabelStatus->toolTip().startsWith(start); }, ms);
        if (!shown)
            std::fprintf(stderr, "qorkiv-screenshot: the status line shows \"%s\"\n",
                         qPrintable(Window.LabelStatus->toolTip()));
        return shown;
    }
    bool Save(TText entry, const QDir& dir, const char* state) {
        return Shows(entry) &&
               SaveWidget(Window.StatusLine, dir, QStringLiteral("status-%1.png").arg(state));
    }
    TQorKivFormLight Window;
};

// The status line in each state: what keeps the dongle from opening, each with a window of its
// own, then what one window sees as the dongle and the pair come and go.
bool StatusPictures(qorsim::World& world, const QDir& dir) {
    bool ok = true;
    const struct {
        const char* State;
        TText Entry;
        std::function<void()> Arrange;
        std::function<void()> Restore;
    } absent[] = {
        {"no-dongle", TText::StatusNoDongle, [&] { world.unplug(qorsim::DongleId); },
         [&] { world.plug(qorsim::DongleId); }},
        {"boot-loader", TText::StatusDongleInBootLoader,
         [&] { world.enterBootLoader(qorsim::DongleId); },
         [&] { world.powerCycle(qorsim::DongleId); }},
        {"not-answering", TText::StatusDongleSilent,
         [&] { world.setPowered(qorsim::DongleId, false); },
         [&] { world.setPowered(qorsim::DongleId, true); }},
    };
    for (const auto& c : absent) {
        c.Arrange();
        {
            TStatusWindow shown;
            ok = shown.Save(c.Entry, dir, c.State) && ok;
        }
        c.Restore();
    }
    {
        // Another program holds the dongle's terminal, as a terminal program would.
        const std::string path = world.portPath(qorsim::DongleId);
        qortest::TBackgroundProgram holder({"sh", "-c", "exec sleep 60 <>\"$0\"", path});
        const bool held = QTest::qWaitFor([&path] {
            for (const auto& d : qorline::ListFtdiDevices())
                if (d.Path == path && d.HolderPid != 0) return true;
            return false;
        });
        if (!held) std::fprintf(stderr, "qorkiv-screenshot: the other program did not start\n");
        TStatusWindow shown;
        ok = shown.Save(TText::StatusDongleInUseBy, dir, "in-use") && ok;
    }

    TStatusWindow shown;
    ok = shown.Save(TText::StatusConnected, dir, "connected") && ok;
    // Unplugged, and plugged in again: the radio takes its start-up time to answer.
    world.unplug(qorsim::DongleId);
    ok = shown.Save(TText::StatusDongleUnplugged, dir, "unplugged") && ok;
    world.setPaced(true);
    world.plug(qorsim::DongleId);
    ok = shown.Save(TText::StatusDongleOpening, dir, "opening") && ok;
    ok = shown.Shows(TText::StatusConnected) && ok;
    world.setPaced(false);
    // The remote unit switched off on a noisy channel: the supervision loses it and looks for it.
    world.setPowered("unit1", false);
    const int noise =
        world.addInterferer(world.dongle().live.channel, -55, std::chrono::milliseconds(0));
    ok = shown.Save(TText::StatusLinkLost, dir, "link-lost") && ok;
    shown.Window.LinkSearch.Interval = std::chrono::milliseconds(50);
    ok = shown.Save(TText::StatusPairSplit, dir, "pair-split") && ok;
    ok = SaveWidget(&shown.Window, dir, QStringLiteral("window-status-split.png")) && ok;
    world.removeInterferer(noise);
    world.setPowered("unit1", true);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/images"));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "qorkiv-screenshot: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }

    qortest::TempRegistry registry; // private registry, no real ports
    auto scenario = qorsim::World::defaultScenario();
    scenario.roving.enabled = false; // the pictures show the pair where the world put it
    qorsim::World world(scenario);
    std::string error;
    if (!world.start(registry.dir(), &error)) {
        std::fprintf(stderr, "qorkiv-screenshot: simulator: %s\n", error.c_str());
        return 1;
    }
    world.addInterferer(5, -80, std::chrono::milliseconds(0)); // some energy on the channel

    TQorKivFormLight window(nullptr, [](const QString&, QMessageBox::Icon) {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    QTest::qWait(500);

    bool ok = Save(window, window.TabDevices, dir, "window-devices.png");

    window.PageControl->setCurrentWidget(window.TabScansione);
    QTest::mouseClick(window.ButtonScan, Qt::LeftButton);
    ok = Save(window, window.TabScansione, dir, "window-network.png") && ok;

    window.PageControl->setCurrentWidget(window.TabTest);
    window.AnalyzerPassHook = [&window](std::uint64_t passes) {
        if (passes >= 20) window.ButtonAbortClick();
    };
    QTest::mouseClick(window.ButtonScanEnergy, Qt::LeftButton);
    ok = Save(window, window.TabTest, dir, "window-spectrum.png") && ok;

    for (QLabel* flag :
         {window.ImageEng, window.ImageFra, window.ImageGer, window.ImageSpa, window.ImageRus}) {
        QTest::mouseClick(flag, Qt::LeftButton);
        const QString name =
            QStringLiteral("window-devices-%1.png").arg(LanguageCode(window.Language));
        ok = Save(window, window.TabDevices, dir, qPrintable(name)) && ok;
    }

    window.close();
    ok = StatusPictures(world, dir) && ok;
    world.stop();
    return ok ? 0 : 1;
}
