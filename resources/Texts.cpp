#include "Texts.h"

#include <string>
#include <vector>

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TextTable TextTable::Parse(QByteArrayView tsv, QStringList* problems) {
    std::vector<std::string> found;
    TextTable table;
    table.Table = qortext::TTextTable::Parse(
        std::string_view(tsv.data(), static_cast<std::size_t>(tsv.size())),
        problems ? &found : nullptr);
    if (problems)
        for (const auto& p : found)
            problems->append(FromUtf8(p));
    return table;
}

QByteArray TextTable::BuiltinSource() {
    const std::string_view source = qortext::TTextTable::BuiltinSource();
    return QByteArray(source.data(), static_cast<qsizetype>(source.size()));
}

const TextTable& TextTable::Builtin() {
    static const TextTable table = [] {
        TextTable t;
        t.Table = qortext::TTextTable::Builtin();
        return t;
    }();
    return table;
}

QString TextTable::Text(int entry, int language) const {
    return FromUtf8(Table.Text(entry, language));
}

QString LoadText(int entry, int language) {
    return FromUtf8(qortext::LoadText(entry, language));
}

QString LoadText(TText entry, int language) {
    return LoadText(static_cast<int>(entry), language);
}

QString MessageText(const TMessage& message, int language) {
    return FromUtf8(qortext::MessageText(message, language));
}

QString LanguageCode(int language) {
    return FromUtf8(qortext::LanguageCode(language));
}

int LanguageFromCode(QStringView code) {
    return qortext::LanguageFromCode(code.toUtf8().toStdString());
}

QString LanguageName(int language) {
    return FromUtf8(qortext::LanguageName(language));
}
