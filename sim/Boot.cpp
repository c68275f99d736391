// The remote unit's wired requests and the boot loaders of both kinds of device.
#include "Engine.h"

namespace qorsim {

using namespace proto;

namespace {

// The Info reply carries one of the two target kinds below together with this loader version.
constexpr std::uint8_t LoaderVersion = 1;
constexpr std::uint8_t TargetDongle = 1;
constexpr std::uint8_t TargetRemote = 2;

// Reasons in a boot-loader error reply.
constexpr std::uint8_t NotInitialised = 1;
// Start before Init is answered with NotInitialised, and a Record before Start with NotStarted.
constexpr std::uint8_t NotStarted = 2;
constexpr std::uint8_t RecordRefused = 3;
constexpr std::uint8_t Refused = 4; // a request fault's refusal of another request

} // namespace

// Only Identity, Checkup and EnterBoot are answered. Any other wired command, and any request that
// a Refuse fault matches, gets no reply, so the tool sees a time-out. The reply is due one command
// time after the frame arrived, which is none when the line is not paced.
void World::Impl::wiredFrame(Device& d, const WiredFrame& frame, Clock::time_point at) {
    const bool known = frame.command == WiredCmd::Identity || frame.command == WiredCmd::Checkup ||
                       frame.command == WiredCmd::EnterBoot;
    if (!known) return; // not a request this unit knows
    // This is asked for every known command, so each one counts towards a fault's nth match. A
    // fault that is not a refusal goes on to reply, which carries it out.
    const RequestFault* fail = failure(d, Request::Wired, frame.command);
    if (fail && fail->failure == Failure::Refuse) return;
    const Clock::time_point due = at + deviceTime(scenario.timing.commandMs);
    switch (frame.command) {
    case WiredCmd::Identity:
        reply(d, WiredReply(RemoteIdentity(identityOf(d), partnerOf(d), d.live.address)), &d, due,
              fail, false);
        return;
    case WiredCmd::Checkup:
        // With fewer than two data bytes the frame is ignored and nothing is answered.
        if (frame.data.size() < 2) return;
        d.live.checkup = {frame.data[0], frame.data[1]};
        reply(d, WiredReply({}), &d, due, fail, false);
        return;
    case WiredCmd::EnterBoot:
        // The empty acknowledgement is queued first, and only then does the unit switch to its
        // boot loader.
        reply(d, WiredReply({}), &d, due, fail, false);
        enterBoot(d);
        return;
    }
}

// Only Record has a code: the number this record would get in the run, one past those already
// accepted. So with two records accepted, a fault on "record 3" matches the next one. Record
// replies take recordMs, the other requests commandMs.
void World::Impl::bootFrame(Device& d, const BootFrame& frame, Clock::time_point at) {
    Request request = Request::BootInfo;
    int code = -1;
    switch (frame.request) {
    case BootRequest::Info:
        break;
    case BootRequest::Init:
        request = Request::BootInit;
        break;
    case BootRequest::Start:
        request = Request::BootStart;
        break;
    case BootRequest::Record:
        request = Request::BootRecord;
        code = d.records + 1;
        break;
    }
    const RequestFault* fail = failure(d, request, code);
    const double ms =
        frame.request == BootRequest::Record ? scenario.timing.recordMs : scenario.timing.commandMs;
    const Clock::time_point due = at + deviceTime(ms);
    auto answer = [&](Bytes bytes) { reply(d, std::move(bytes), &d, due, fail, false); };
    // A refused loader request gets an error reply, not silence. It is emitted directly rather
    // than through reply.
    if (fail && fail->failure == Failure::Refuse) {
        emit(d, BootErrorReply(frame.request == BootRequest::Record ? RecordRefused : Refused),
             Output::Reply, &d, due);
        return;
    }
    switch (frame.request) {
    case BootRequest::Info:
        answer(BootInfoReply(d.isDongle ? TargetDongle : TargetRemote, LoaderVersion));
        return;
    case BootRequest::Init:
        // Initialising erases the application: from here on only a finished run brings it back.
        d.bootInit = true;
        // A new Init also drops a run in progress: Start must come again, and record counting
        // restarts.
        d.bootStarted = false;
        d.records = 0;
        // The event is logged only when a valid application is actually lost.
        if (d.firmwareValid) event(d.id + ": boot loader initialised, application erased");
        d.firmwareValid = false;
        answer(BootInitReply(0));
        return;
    case BootRequest::Start:
        if (!d.bootInit) {
            answer(BootErrorReply(NotInitialised));
            return;
        }
        // Start may be repeated. Each Start resets the count, so record numbering begins again at
        // 1.
        d.bootStarted = true;
        d.records = 0;
        answer(BootAckReply());
        return;
    case BootRequest::Record: {
        if (!d.bootStarted) {
            answer(BootErrorReply(NotStarted));
            return;
        }
        const int number = d.records + 1;
        // A refused record does not advance records, so the record sent again has the same number
        // and meets the same fault. Only a positive left is counted down.
        if (FaultState* f = fault(d, Fault::RefuseRecord); f && f->def.param == number) {
            if (f->left > 0) --f->left;
            answer(BootErrorReply(RecordRefused));
            return;
        }
        // The record is accepted and acknowledged before the end check, so the end record is
        // answered before the restart.
        d.records = number;
        answer(BootAckReply());
        // The end record finishes the run. The P version byte goes up by one and is kept to eight
        // bits, so 255 becomes 0. The application becomes valid and the device restarts.
        if (IsEndRecord(frame.bytes)) {
            d.version.p = static_cast<std::uint8_t>(d.version.p + 1);
            d.firmwareValid = true;
            event(d.id + ": programmed (" + std::to_string(number) + " records), version H" +
                  std::to_string(d.version.h) + " - F" + std::to_string(d.version.f) + " - M" +
                  std::to_string(d.version.m) + " - P" + std::to_string(d.version.p));
            restart(d);
        }
        return;
    }
    }
}

} // namespace qorsim
