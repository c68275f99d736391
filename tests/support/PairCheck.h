// The dongle and the remote unit it is bound to, compared as the pair's fault tables compare them:
// channel, PIN, and the binding to the unit's address, live or as saved.
#pragma once

#include "World.h"

#include <string>

namespace qortest {

// What keeps the dongle apart from the unit whose address it is bound to, in the live or the
// saved settings; empty when the two agree.
inline std::string PairApart(const qorsim::World& world, bool saved) {
    const qorsim::DeviceState dongle = world.dongle();
    const qorsim::Settings& d = saved ? dongle.saved : dongle.live;
    for (const std::string& id : world.remoteIds()) {
        const qorsim::DeviceState unit = *world.device(id);
        const qorsim::Settings& u = saved ? unit.saved : unit.live;
        if (u.address != d.boundAddress) continue;
        std::string apart;
        if (u.channel != d.channel)
            apart += " channel " + std::to_string(d.channel) + "/" + std::to_string(u.channel);
        if (u.pin != d.pin) apart += " PIN";
        return apart.empty() ? std::string() : id + (saved ? " saved:" : " live:") + apart;
    }
    return std::string(saved ? "saved" : "live") + " binding " + std::to_string(d.boundAddress) +
           ": no unit has that address";
}

// Both kinds of settings; empty when the pair agrees in both.
inline std::string PairApart(const qorsim::World& world) {
    return PairApart(world, false) + PairApart(world, true);
}

// Every device restarts with what it saved.
inline bool PowerCycleAll(qorsim::World& world) {
    bool all = true;
    for (const std::string& id : world.deviceIds())
        all = world.powerCycle(id) && all;
    return all;
}

} // namespace qortest
