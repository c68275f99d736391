// The remote unit's wired requests and the boot loaders of both kinds of device.
#include "Engine.h"

namespace qorsim {

using namespace proto;

namespace {

constexpr std::uint8_t LoaderVersion = 1;
constexpr std::uint8_t TargetDongle = 1;
constexpr std::uint8_t TargetRemote = 2;

// Reasons in a boot-loader error reply.
constexpr std::uint8_t NotInitialised = 1;
constexpr std::uint8_t NotStarted = 2;
constexpr std::uint8_t RecordRefused = 3;

} // namespace

void World::Impl::wiredFrame(Device& d, const WiredFrame& frame) {
    switch (frame.command) {
    case WiredCmd::Identity:
        emit(d, WiredReply(RemoteIdentity(identityOf(d), partnerOf(d), d.live.address)),
             Output::Reply);
        return;
    case WiredCmd::Checkup:
        if (frame.data.size() < 2) return;
        d.live.checkup = {frame.data[0], frame.data[1]};
        emit(d, WiredReply({}), Output::Reply);
        return;
    case WiredCmd::EnterBoot:
        emit(d, WiredReply({}), Output::Reply);
        enterBoot(d);
        return;
    default:
        return; // not a request this unit knows
    }
}

void World::Impl::bootFrame(Device& d, const BootFrame& frame) {
    switch (frame.request) {
    case BootRequest::Info:
        emit(d, BootInfoReply(d.isDongle ? TargetDongle : TargetRemote, LoaderVersion),
             Output::Reply);
        return;
    case BootRequest::Init:
        // Initialising erases the application: from here on only a finished run brings it back.
        d.bootInit = true;
        d.bootStarted = false;
        d.records = 0;
        if (d.firmwareValid) event(d.id + ": boot loader initialised, application erased");
        d.firmwareValid = false;
        emit(d, BootInitReply(0), Output::Reply);
        return;
    case BootRequest::Start:
        if (!d.bootInit) {
            emit(d, BootErrorReply(NotInitialised), Output::Reply);
            return;
        }
        d.bootStarted = true;
        d.records = 0;
        emit(d, BootAckReply(), Output::Reply);
        return;
    case BootRequest::Record: {
        if (!d.bootStarted) {
            emit(d, BootErrorReply(NotStarted), Output::Reply);
            return;
        }
        const int number = d.records + 1;
        if (FaultState* f = fault(d, Fault::RefuseRecord); f && f->def.param == number) {
            if (f->left > 0) --f->left;
            emit(d, BootErrorReply(RecordRefused), Output::Reply);
            return;
        }
        d.records = number;
        emit(d, BootAckReply(), Output::Reply);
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
