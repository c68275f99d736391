/*
 * Builds resource paths: a flag from the language's code, and a device row's state image from its
 * PIN flag.
 */
#include "Pictures.h"

#include "Texts.h"

QString FlagPicture(int language) {
    const QString code = LanguageCode(language);
    if (code.isEmpty()) return {};
    return QStringLiteral(":/pictures/flag-%1.png").arg(code);
}

QString StatePicture(int pinFlag) {
    switch (pinFlag) {
    case 0:
        return QString::fromLatin1(PictureStateDevice);
    case 1:
        return QString::fromLatin1(PictureStatePin);
    default:
        return {};
    }
}
