// JSON as the tool has always written it: keys in order, four blanks of indentation (or none at
// all), whole numbers without a point, other numbers in their shortest form, text as UTF-8 with
// only the characters JSON requires escaped. Files written by earlier versions and the scripts
// reading the command line's output rely on this form.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qorfmt {

using TJson = nlohmann::json;

// Indented: each member on a line of its own, the document ending with a line break; compact:
// one line, no blanks and no line break.
std::string JsonText(const TJson& value, bool indented = true);

} // namespace qorfmt
