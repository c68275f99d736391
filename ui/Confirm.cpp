// The window's Yes/No question before a change that cannot be taken back.
#include "QorKivLight.h"

bool TQorKivFormLight::AskYesNo(const QString& text) {
    if (QuestionHook) return QuestionHook(text);
    // A window driven without a user (its messages go to a hook) is answered Yes.
    if (MessageHook) return true;
    QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    // Enter alone must not remove anything.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
