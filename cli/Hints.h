// What a result code means on the command line: for a message that carries a number (a PIN
// result, a status word, a record), the entry that says what went wrong and what to do; and
// what to run next after a PIN change refused for an unreachable remote device or a recover
// that found the device but could not link it.
#pragma once

#include "Message.h"

namespace cli {

// TText::None when the message carries no code this knows.
TText HintOf(const TMessage& message);

} // namespace cli
