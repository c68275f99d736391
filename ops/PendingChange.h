// A change of the pair that can leave the two devices apart (a remote address, a channel, a
// connection) is written down before its first request and struck out once the devices are
// together again: a run killed in the middle leaves it behind, and recover looks where it
// points. One small file per dongle in the user's state folder; never a PIN.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

struct TPendingChange {
    std::uint32_t Dongle = 0;   // the dongle's own address: whose change it is
    std::uint32_t UnitFrom = 0; // the remote address the dongle was bound to; 0: none
    std::uint32_t UnitTo = 0;   // the address the unit was being given, or the dongle bound to
    std::int32_t ChannelFrom = -1;
    std::int32_t ChannelTo = -1;
    bool operator==(const TPendingChange&) const = default;
};

// $XDG_STATE_HOME/qorkiv, else $HOME/.local/state/qorkiv; empty when neither is set.
std::filesystem::path StateFolder();
// Written whole or not at all (a temporary file renamed into place), the folder made private
// if missing; false when it could not be, and the change must then not be made.
bool WritePendingChange(const TPendingChange& change);
// The change left behind for this dongle, if any; a file that is not a regular one or does not
// read as a change counts as none.
std::optional<TPendingChange> ReadPendingChange(std::uint32_t dongle);
void ClearPendingChange(std::uint32_t dongle);
