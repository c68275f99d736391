// The window's Yes/No question before a change that cannot be taken back.
#include "QorKivLight.h"

bool TQorKivFormLight::AskYesNo(const QString& text) {
    if (QuestionHook) return QuestionHook(text);
    if (MessageHook) {
        MessageHook(text, QMessageBox::Question);
        return true;
    }
    QMessageBox box(QMessageBox::Question, windowTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter alone must not remove anything.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
