// Texts cross the radio interface as UTF-8; the devices store single-byte Latin-1 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One byte per character; characters outside Latin-1 and malformed UTF-8 become '?'.
std::string AnsiFromUtf8(std::string_view utf8);

// Every byte is a Latin-1 character.
std::string Utf8FromAnsi(std::string_view ansi);

// A zero-padded device field (a name) as UTF-8: the bytes up to the first zero.
std::string Utf8FromAnsiField(const char* field, std::size_t size);
