// Application entry: one window, the message loop, the signals that ask it to close, and the
// exception box.
#include "QorKivLight.h"
#include "QorkivVersion.h"
#include "Signals.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

// The manual page qorkiv(1) is made from this text.
const char* const HelpText = R"(NAME
    qorkiv - set up and service a point-to-point wireless serial link

SYNOPSIS
    qorkiv [QT-OPTIONS]
    qorkiv --version
    qorkiv --help

DESCRIPTION
    Opens the window "Qor Wireless Communication" on the first radio dongle
    it finds (the FTDI device described "Wireless Port") and on the remote
    device the dongle is connected to. Its tabs read and change both
    devices' names, addresses, transmit power and channel; show the link
    quality and the energy on the present channel while the pair hops away
    from noise; scan the channels for remote devices and connect one; and
    run a spectrum analyzer. The PIN the pair shares is changed or removed
    beside the device panels, and Ctrl+Shift+P shows the panels that
    reprogram either device's firmware. The flags switch the language
    (Italian, English, French, German, Spanish, Russian); the window starts
    in Italian.

    The dongle is opened at start-up, and again whenever it is plugged in
    or another program lets it go; without one both device panels are empty
    and disabled. The line under the tabs says what the window sees: no
    dongle, a program holding it, its boot loader waiting for firmware, a
    dongle that does not answer, the link lost, or the pair split, with an
    action that finds the remote device on every channel. The window reads
    no configuration file and keeps no settings between runs. The command line
    qorkiv-cli does the same jobs from a shell; the simulator qorkiv-sim
    plays the devices for a trial without hardware.

OPTIONS
    --version
        Show the version and exit.
    -h, --help
        Show this text and exit.
    -platform NAME
        The Qt platform plugin, for example xcb, wayland or offscreen; the
        other options of Qt programs are taken as well.

SIGNALS
    SIGINT, SIGTERM, SIGHUP and SIGPIPE close the window as its close box
    does, except that nothing can refuse: a scan or the analyzer stops at
    its next step and puts the channel back first, and a reprogramming run
    that has touched its target runs to its end before the window closes.

ENVIRONMENT
    QORKIV_DEVICE_DIR
        The device registry directory, where the simulator announces its
        devices (default: $XDG_RUNTIME_DIR/qorkiv/devices, else
        /tmp/qorkiv-UID/devices).
    QORKIV_REAL_PORTS
        0 lists no real ports and chips, only the devices of the registry.
    QORKIV_FTD2XX
        File name or path of the D2XX library to load (default: the
        libqorftd2xx.so installed with the tool).
)";

// Shows the error box with no parent window, so it also works before the main window exists or
// after it is gone; with an empty text the box still appears when the exception gives no message.
void ShowException(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Qor Wireless Communication"), text);
}

// An exception thrown by a handler is shown and the application goes on.
class TQorApplication final : public QApplication {
public:
    using QApplication::QApplication;
    // Every event delivery passes through here, so an exception escaping any handler reaches these
    // catches instead of ending the program through Qt's event loop.
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& error) {
            // The message is decoded with the local 8-bit encoding, the same way the top-level
            // catch in main does it.
            ShowException(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowException(QString());
        }
        // Reached only after an exception: the event counts as not handled and the loop goes on
        // with the next one.
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    // Answered before the application exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        // The arguments are checked in order and the first match decides. For example, "qorkiv -h
        // --version" prints the help text only.
        const std::string_view word = argv[i];
        if (word == "--version") {
            std::printf("qorkiv %s\n", QorkivVersion);
            return 0;
        }
        // Only these exact words are accepted. Other arguments, such as -platform, are left for
        // QApplication to take.
        if (word == "--help" || word == "-h") {
            std::fputs(HelpText, stdout);
            return 0;
        }
    }
    // Built from argc and argv so that Qt removes and acts on its own options before the window is
    // made.
    TQorApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qorkiv"));
    try {
        // Before the window: a signal during its start-up is acted on once the loop runs.
        TSignalPipe signalPipe;
        // The window is made inside the try, so an exception from its constructor is shown in the
        // box rather than left uncaught.
        TQorKivFormLight QorKivFormLight;
        // The window is the connection's context, so the lambda is dropped when the window is
        // destroyed. The window is destroyed before the signal pipe because it was declared after
        // it.
        QObject::connect(&signalPipe, &TSignalPipe::Arrived, &QorKivFormLight,
                         [&QorKivFormLight] { QorKivFormLight.SignalCloseRequest(); });
        QorKivFormLight.show();
        // The loop's return value is ignored; the process exits with 0 in every case.
        QApplication::exec();
    } catch (const std::exception& error) {
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QString());
    }
    // This is also reached after an exception was shown, so the exit status does not report the
    // failure.
    return 0;
}
