// qorkiv-screenshot DIR: pictures of the real window against the in-process simulator's default
// world, for the documentation: window-devices.png, window-network.png, window-spectrum.png in the
// Italian the window starts with, and window-devices-<code>.png after a click on each other flag.
#include "PtyPeer.h"
#include "QorKivLight.h"
#include "Texts.h"
#include "World.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>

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
    world.stop();
    return ok ? 0 : 1;
}
