// Application entry: one window, the message loop, and the exception box.
#include "QorKivLight.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace {

void ShowException(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Qor Wireless Communication"), text);
}

// An exception thrown by a handler is shown and the application goes on.
class TQorApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& error) {
            ShowException(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowException(QString());
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    TQorApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qorkiv"));
    try {
        TQorKivFormLight QorKivFormLight;
        QorKivFormLight.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QString());
    }
    return 0;
}
