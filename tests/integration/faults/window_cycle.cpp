// The window's start-up and shutdown as the program makes them: created, shown, left to run
// its status timer for a moment, then closed with Escape as a user would. For memory checks
// (scripts/valgrind) against a simulator; prints whether the dongle was open.
//
//   qorkiv-window-cycle [MILLISECONDS]     (default 1500)
#include "QorKivLight.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qorkiv"));
    const int ms = argc > 1 ? std::atoi(argv[1]) : 1500;
    bool open = false, closed = false;
    {
        TQorKivFormLight window;
        window.show();
        QApplication::setActiveWindow(&window);
        QTimer::singleShot(ms, &window, [&] {
            open = window.DongleOpen();
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &window, Qt::Key_Escape);
            closed = !window.isVisible();
        });
        // Should Escape not close it, the program still ends.
        QTimer::singleShot(ms + 5000, &app, &QApplication::quit);
        QApplication::exec();
    }
    std::printf("dongle open: %d, closed by Escape: %d\n", open ? 1 : 0, closed ? 1 : 0);
    return 0;
}
