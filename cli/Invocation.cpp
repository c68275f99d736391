#include "Commands.h"

namespace cli {

namespace {

std::optional<long> Parse(const QString& word, long min, long max) {
    bool ok = false;
    const long value = word.toLong(&ok, 10);
    if (!ok || value < min || value > max) return std::nullopt;
    return value;
}

} // namespace

std::optional<long> TInvocation::IntOption(const QString& name, long min, long max,
                                           long fallback) const {
    if (!Parser.isSet(name)) return fallback;
    const auto value = Parse(Parser.value(name), min, max);
    if (!value) Usage(QString("--%1 takes a number from %2 to %3").arg(name).arg(min).arg(max));
    return value;
}

std::optional<long> TInvocation::IntArg(const QString& word, const QString& what, long min,
                                        long max) const {
    const auto value = Parse(word, min, max);
    if (!value) Usage(QString("%1 must be a number from %2 to %3").arg(what).arg(min).arg(max));
    return value;
}

} // namespace cli
