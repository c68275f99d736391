// Qt's own texts (the buttons of a question, the file dialogs, the command-line parser's
// errors) in a language of the text table, from the translations installed with Qt (Debian:
// qt6-translations-l10n).
#pragma once

// Installs Qt's translation of `language` in the application, in place of the one installed
// before; English needs none. False when the translation is not installed: Qt then shows its
// own English texts. Needs the application object; call it from its thread.
bool UseQtTranslations(int language);
