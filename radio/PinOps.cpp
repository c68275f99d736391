/*
 * Changes or removes the dongle's PIN through one shared sequence. The present PIN is read from
 * the dongle, trimmed and passed to ChangePin or RemovePin as the old PIN, and the result becomes
 * a panel message carrying the caller's text-table entry. The two public functions differ only in
 * their entries and in whether a new PIN is passed. Each PIN copy sits in a buffer that is
 * zero-filled when it goes out of scope.
 */
#include "PinOps.h"

#include <algorithm>

namespace {

// Text table entries.
constexpr int EntryChangeRead = 17;
constexpr int EntryChangeFailed = 18;
constexpr int EntryChangedBoth = 19;
constexpr int EntryChangedLocal = 20;
constexpr int EntryRemoveRead = 21;
constexpr int EntryRemoveFailed = 22;
constexpr int EntryRemovedBoth = 23;
constexpr int EntryRemovedLocal = 24;

// Space, the control bytes below it and DEL are trimmed. The cast to unsigned char keeps bytes
// from 0x80 up from reading as negative, which would trim them.
bool Trimmed(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// Overwrites the PIN before its memory is given back.
class TPinBuffer {
public:
    ~TPinBuffer() { std::fill(Text.begin(), Text.end(), '\0'); }
    std::string Text;
};

bool RemoteConnected(const TQorKiv& dongle) {
    return dongle.Current != nullptr && dongle.Current->Connected != 0;
}

struct TEntries {
    int ReadFailed, Failed, Both, Local;
};

// `newPin` null: remove.
TPanelMessage Run(TQorKiv& dongle, const std::string_view* newPin, const TEntries& entries,
                  const TPanelRefresh& refresh) {
    // Each copy is held in a TPinBuffer, so it is wiped on every return, the early ones included.
    TPinBuffer present;
    if (!dongle.ReadPin(present.Text, TQorKiv::TargetDongle)) return {entries.ReadFailed, true};
    TPinBuffer old;
    old.Text = TrimPin(present.Text);
    std::int32_t code = 0;
    if (newPin != nullptr) {
        TPinBuffer wanted;
        wanted.Text = TrimPin(*newPin);
        code = dongle.ChangePin(old.Text, wanted.Text);
    } else {
        code = dongle.RemovePin(old.Text);
    }
    // A nonzero code names the step that failed (PinResult) and travels in the message.
    if (code != 0) return {entries.Failed, true, true, code};
    // This is checked after the change, so the remote panel refresh runs only when the record is
    // marked connected at that point; an empty refresh is skipped.
    if (RemoteConnected(dongle)) {
        if (refresh.Remote) refresh.Remote();
        return {entries.Both, false};
    }
    return {entries.Local, false};
}

} // namespace

std::string TrimPin(std::string_view pin) {
    // Bytes below 0x80 are whole characters in UTF-8, so trimming them never cuts one.
    while (!pin.empty() && Trimmed(pin.front()))
        pin.remove_prefix(1);
    while (!pin.empty() && Trimmed(pin.back()))
        pin.remove_suffix(1);
    return std::string(pin);
}

TPanelMessage ChangePinFromDongle(TQorKiv& dongle, std::string_view newPin,
                                  const TPanelRefresh& refresh) {
    return Run(dongle, &newPin,
               {EntryChangeRead, EntryChangeFailed, EntryChangedBoth, EntryChangedLocal}, refresh);
}

TPanelMessage RemovePinFromDongle(TQorKiv& dongle, const TPanelRefresh& refresh) {
    return Run(dongle, nullptr,
               {EntryRemoveRead, EntryRemoveFailed, EntryRemovedBoth, EntryRemovedLocal}, refresh);
}
