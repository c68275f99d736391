#include "Commands.h"
#include "PanelOps.h"

#include <QRegularExpression>

#include <cstring>

namespace cli {

namespace {

std::optional<long> Parse(const QString& word, long min, long max) {
    bool ok = false;
    const long value = word.toLong(&ok, 10);
    if (!ok || value < min || value > max) return std::nullopt;
    return value;
}

// The length of the UTF-8 character at s[0] (at most n bytes), or 0 when it is not one.
int Utf8Length(const unsigned char* s, std::size_t n) {
    const unsigned char c = s[0];
    int more = 0;
    char32_t cp = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        more = 1;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        more = 2;
        cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
        more = 3;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(more) >= n) return 0;
    for (int k = 1; k <= more; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[k] & 0x3Fu);
    }
    const bool overlong =
        (more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return more + 1;
}

constexpr char16_t EscapeBase = 0xDC00; // + byte, for bytes 0x80 to 0xFF

} // namespace

QString DecodeArgument(const char* word) {
    QString out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(word);
    const std::size_t size = std::strlen(word);
    for (std::size_t i = 0; i < size;) {
        const int length = Utf8Length(bytes + i, size - i);
        if (length > 0) {
            out += QString::fromUtf8(word + i, length);
            i += static_cast<std::size_t>(length);
        } else {
            out += QChar(static_cast<char16_t>(EscapeBase + bytes[i]));
            ++i;
        }
    }
    return out;
}

std::string EncodeArgument(const QString& word) {
    std::string out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (c.isHighSurrogate() && i + 1 < word.size() && word.at(i + 1).isLowSurrogate()) {
            out += word.mid(i, 2).toStdString();
            ++i;
        } else if (c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xFF) {
            out += static_cast<char>(c.unicode() - EscapeBase);
        } else {
            out += QString(c).toStdString();
        }
    }
    return out;
}

std::optional<long> TInvocation::IntOption(const QString& name, long min, long max,
                                           long fallback) const {
    if (!Parser.isSet(name)) return fallback;
    const auto value = Parse(Parser.value(name), min, max);
    if (!value)
        Usage(Out.Text(TText::UsageNumberRange).arg(QStringLiteral("--") + name).arg(min).arg(max));
    return value;
}

std::optional<long> TInvocation::IntArg(const QString& word, const QString& what, long min,
                                        long max) const {
    const auto value = Parse(word, min, max);
    if (!value) Usage(Out.Text(TText::UsageNumberRange).arg(what).arg(min).arg(max));
    return value;
}

std::optional<std::uint16_t> TInvocation::AddressArg(const QString& word) const {
    // The devices' labels and the simulator write addresses in hexadecimal.
    static const QRegularExpression form(
        QStringLiteral("^(?:0[xX]([0-9A-Fa-f]{1,8})|([0-9]{1,10}))$"));
    const QRegularExpressionMatch match = form.match(word);
    const bool hex = match.hasMatch() && match.capturedLength(1) > 0;
    const qlonglong value = !match.hasMatch() ? -1
                            : hex             ? match.captured(1).toLongLong(nullptr, 16)
                                              : match.captured(2).toLongLong(nullptr, 10);
    if (!IsDeviceAddress(value)) {
        Usage(TText::AddressRange);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace cli
