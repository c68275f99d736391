// Copies of a PIN are overwritten before their memory is given back, so no freed block or
// stack frame still holds one. Every copy goes through these two.
#pragma once

#include <algorithm>

// Overwrites every element of a string or array with zero.
template <class Text> void Wipe(Text& text) {
    std::fill(text.begin(), text.end(), typename Text::value_type{});
}

// Wipes the text it watches when it goes out of scope, on every way out.
template <class Text> class TWiped {
public:
    explicit TWiped(Text& text) : Value(text) {}
    ~TWiped() { Wipe(Value); }
    TWiped(const TWiped&) = delete;
    TWiped& operator=(const TWiped&) = delete;

private:
    Text& Value;
};
