// Request faults: one given request refused, or acted on with its reply lost, short or late.
#include "Engine.h"

#include <algorithm>

namespace qorsim {

// Every fault for this request is counted, even after one has matched, so each keeps its own
// tally; a negative code in the definition matches any code. With nth 3 and times 2 the third and
// fourth matching requests fail; a negative times fails every one from the nth on.
const RequestFault* World::Impl::failure(Device& d, Request request, int code) {
    const RequestFault* hit = nullptr;
    for (RequestFaultState& f : d.requestFaults) {
        const RequestFault& def = f.def;
        if (def.request != request || (def.code >= 0 && def.code != code)) continue;
        ++f.seen;
        const bool failing = f.seen >= def.nth && (def.times < 0 || f.seen < def.nth + def.times);
        // The first failing fault in list order is the one returned.
        if (failing && !hit) hit = &def;
    }
    if (hit) ++d.requestsFailed;
    return hit;
}

void World::Impl::reply(Device& port, Bytes bytes, Device* handler, Clock::time_point at,
                        const RequestFault* fault, bool dongleFrame) {
    if (fault) {
        switch (fault->failure) {
        case Failure::Refuse: // the callers answer a refusal themselves
        case Failure::LoseReply:
            return;
        case Failure::ShortReply:
            // A framed dongle reply keeps at most keep payload bytes, none when keep is negative;
            // other replies lose only their last byte when keep is negative.
            if (dongleFrame)
                bytes.resize(std::min<std::size_t>(bytes.size(), std::max(0, fault->keep)));
            else if (fault->keep >= 0)
                bytes.resize(std::min<std::size_t>(bytes.size(), fault->keep));
            else if (!bytes.empty())
                bytes.pop_back();
            break;
        case Failure::LateReply: {
            const bool boot = handler && handler->mode == Mode::BootLoader;
            const int ms = fault->delayMs >= 0 ? fault->delayMs
                           : boot              ? DefaultBootLateMs
                                               : DefaultLateMs;
            at += std::chrono::milliseconds(ms);
            break;
        }
        }
    }
    // Framing comes after the cut, so the length byte matches the shortened payload.
    if (dongleFrame) bytes = proto::DongleReply(bytes);
    emit(port, std::move(bytes), Output::Reply, handler, at);
}

} // namespace qorsim
