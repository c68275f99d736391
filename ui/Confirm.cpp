// The window's Yes/No questions, asked before a change that cannot simply be taken back.
#include "QorKivLight.h"

#include <QMessageBox>

bool TQorKivFormLight::AskYesNo(const QString& text) {
    if (QuestionHook) return QuestionHook(text);
    QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    // Enter on a box opened by mistake changes nothing.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
