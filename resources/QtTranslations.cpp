/*
 * Keeps at most one Qt translator installed, held in a function-local static, and swaps it when
 * the language changes.
 */
#include "QtTranslations.h"

#include "Texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

// The one installed: replaced, never stacked, so an earlier language cannot show through.
std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool UseQtTranslations(int language) {
    std::unique_ptr<QTranslator>& installed = Installed();
    // The old translator is removed before it is destroyed, so a failure below leaves none
    // installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language == LanguageEnglish) return true;
    const QString code = LanguageCode(language);
    if (code.isEmpty()) return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + code,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // The static takes ownership, so the translator lives as long as it is installed.
    installed = std::move(translator);
    return true;
}
