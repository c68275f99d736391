// The simulator thread and the public interface.
#include "Engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qorsim {

namespace {

// Builds a device from its spec, with live and saved settings both starting as the spec's
// settings. The dongle gets 0xFFFF as its foreign partner whatever the spec says.
std::unique_ptr<Device> MakeDevice(const DeviceSpec& def, bool isDongle) {
    auto d = std::make_unique<Device>();
    d->id = def.id;
    d->isDongle = isDongle;
    d->live = d->saved = def.settings;
    d->version = def.version;
    d->position = def.position;
    d->foreignPartner = isDongle ? 0xFFFF : def.foreignPartner;
    d->serial = def.serial;
    d->location = def.location;
    return d;
}

// Converts fractional seconds to the clock's own tick type, truncating toward zero, so 0.5 becomes
// half a second in clock ticks.
Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

} // namespace

// The dongle is always devices[0] and the remotes follow in scenario order, which is why remoteIds
// and setLinked start at index 1. Scenario failures that name an unknown device are dropped
// without an error.
World::Impl::Impl(Scenario s) : scenario(std::move(s)), rng(scenario.seed) {
    paced = scenario.paced;
    roving = scenario.roving.enabled;
    devices.push_back(MakeDevice(scenario.dongle, true));
    for (const DeviceSpec& r : scenario.remotes)
        devices.push_back(MakeDevice(r, false));
    configureUsb();
    for (const ScenarioFailure& f : scenario.failures)
        if (Device* d = find(f.deviceId)) d->requestFaults.push_back({f.fault, 0});
}

// Searches linearly by id, so with duplicate ids the first device wins. Returns null when no id
// matches.
Device* World::Impl::find(const std::string& id) {
    for (auto& d : devices)
        if (d->id == id) return d.get();
    return nullptr;
}

const Device* World::Impl::find(const std::string& id) const {
    for (const auto& d : devices)
        if (d->id == id) return d.get();
    return nullptr;
}

// Compares object addresses, not ids, so it finds exactly this device. Returns -1 for a device
// that is not in the list.
int World::Impl::indexOf(const Device& d) const {
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].get() == &d) return static_cast<int>(i);
    return -1;
}

// Copies a device's state for callers who use it after the lock is released. Terminal fields are
// empty or zero while the device is unplugged, and starting means powered but not yet awake.
DeviceState World::Impl::snapshot(const Device& d) const {
    DeviceState s;
    s.id = d.id;
    s.isDongle = d.isDongle;
    s.live = d.live;
    s.saved = d.saved;
    s.version = d.version;
    s.mode = d.mode;
    s.powered = d.powered;
    s.plugged = d.pty != nullptr;
    s.starting = d.powered && !awake(d, Clock::now());
    s.firmwareValid = d.firmwareValid;
    s.position = d.position;
    s.foreignPartner = d.foreignPartner;
    s.path = d.pty ? d.pty->path() : std::string();
    s.registryFile = d.pty ? d.registryFile : std::string();
    s.lineRate = d.pty ? d.pty->lineRate() : 0;
    s.answerRate = expectedRate(d);
    s.recordsReceived = d.records;
    // const access: the link test without the side effects of a measurement
    if (linked >= 0) {
        // linked holds the index of the linked remote. The link counts as up only while that
        // unit's address still equals the dongle's bound address and the unit is reachable now.
        // Only the dongle and that unit report it.
        const Device& unit = *devices[static_cast<std::size_t>(linked)];
        const bool up =
            unit.live.address == dongle().live.boundAddress && reachable(unit, Clock::now());
        s.linked = up && (d.isDongle || &unit == &d);
    }
    return s;
}

// Writes one byte to the non-blocking wake pipe so that a ppoll in run returns early. A failed
// write is ignored: the pipe is only full when wake bytes are already waiting.
void World::Impl::wake() {
    if (!wakeWrite) return;
    const std::uint8_t b = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite.get(), &b, 1);
}

// Called after each state change, under the lock. It bumps generation for waitUntil, wakes waiting
// callers and wakes the simulator thread so it rebuilds its poll set and deadline.
void World::Impl::touched() {
    ++generation;
    changed.notify_all();
    wake();
}

// Reloads the saved settings over the live ones, so unsaved changes are lost. Picks application or
// boot loader mode from firmwareValid.
void World::Impl::restart(Device& d) {
    d.live = d.saved;
    d.mode = d.firmwareValid ? Mode::Application : Mode::BootLoader;
    d.bootInit = d.bootStarted = false;
    d.resetDecoders();
    const int index = indexOf(d);
    // A restart of the dongle or of the linked unit ends the link and logs a link-down event.
    if (linked >= 0 && (d.isDongle || linked == index)) {
        event(dongle().id + ": link down (" + d.id + " restarted)");
        linked = -1;
    }
    event(d.id + (d.mode == Mode::Application ? ": application running" : ": boot loader running"));
}

// awakeAt marks when the device starts answering. starting stays set while that time lies ahead,
// and run clears it and logs the start once it passes.
void World::Impl::powerOn(Device& d) {
    d.powered = true;
    restart(d);
    d.awakeAt = Clock::now() + deviceTime(scenario.timing.startupMs);
    d.starting = d.awakeAt > Clock::now();
}

// Unlike restart, this keeps the live settings and zeroes the record count. The link is dropped
// silently, with no link-down event.
void World::Impl::enterBoot(Device& d) {
    d.mode = Mode::BootLoader;
    d.bootInit = d.bootStarted = false;
    d.records = 0;
    d.resetDecoders();
    const int index = indexOf(d);
    if (linked >= 0 && (d.isDongle || linked == index)) linked = -1;
    event(d.id + ": boot loader running");
}

// Opens a new pseudo-terminal and publishes its path in a registry file named after the device id.
// Device state changes only after the file is written, so a failure leaves the device unplugged.
// Queues, due times and decoders are reset so no bytes carry over from an earlier terminal.
bool World::Impl::plugDevice(Device& d, std::string* error) {
    auto pty = Pty::Open(error);
    if (!pty) return false;
    std::string text = "path=" + pty->path() + "\npid=" + std::to_string(::getpid()) + "\n";
    if (d.isDongle) {
        text += std::string("description=") + DongleDescription + "\n";
        const std::string serial =
            d.serial.empty() ? "SIMD" + std::to_string(1000 + indexOf(d)) : d.serial;
        text += "serial=" + serial + "\n";
        // Top bit set: never the location of a real chip.
        const std::uint32_t location =
            d.location != 0 ? d.location : 0x80005100u + static_cast<unsigned>(indexOf(d));
        text += "location=" + std::to_string(location) + "\n";
    }
    // registryDir is set by start before any device is plugged.
    const std::string file = registryDir + "/" + d.id + ".port";
    UniqueFd lock;
    // The descriptor returned in lock is held in registryLock until unplugDevice resets it.
    if (!WriteFileAtomically(file, text, error, 0600, &lock)) return false;
    d.registryLock = std::move(lock);
    d.pty = std::move(pty);
    d.registryFile = file;
    d.registryText = text;
    d.out.clear();
    d.lastDue = {};
    d.in.clear();
    d.lastInDue = {};
    d.usb.clear();
    d.resetDecoders();
    return true;
}

// Removes the registry file first so that tools stop finding the path, then drops the queued
// bytes. The terminal is handed to retired rather than closed here.
void World::Impl::unplugDevice(Device& d) {
    if (!d.pty) return;
    ::unlink(d.registryFile.c_str());
    d.registryLock.reset();
    d.out.clear();
    d.in.clear();
    d.usb.clear();
    // The thread may be polling this terminal right now: it closes it when it wakes.
    retired.push_back(std::move(d.pty));
    d.resetDecoders();
}

// Runs the simulator loop. Under the lock it builds the poll set and the earliest due time, then
// waits in ppoll without the lock. It takes the lock again to read input, deliver, flush and mark
// devices awake. Events go to the sink after the lock is released, so a sink may call World
// methods without deadlock.
void World::Impl::run() {
    // Paced bytes are due every 87 us at 115200 bit/s: the kernel's default 50 us of timer
    // slack on each wake-up would be a good part of a byte.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::vector<pollfd> fds;
    std::vector<Device*> owners;
    for (;;) {
        std::optional<timespec> timeout;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Closes the terminals retired since the last pass. The previous ppoll has returned,
            // so it no longer uses them.
            retired.clear();
            if (stopping) return;
            // Slot 0 is always the wake pipe, and owners stays parallel to fds with null in that
            // slot.
            fds.assign(1, pollfd{wakeRead.get(), POLLIN, 0});
            owners.assign(1, nullptr);
            for (auto& d : devices) {
                // A device with a full input queue is not read: the tool's writes wait.
                if (!d->pty || inboundFull(*d)) continue;
                fds.push_back(pollfd{d->pty->master(), POLLIN, 0});
                owners.push_back(d.get());
            }
            // Paced output wakes the thread at the microsecond a byte is due.
            if (auto due = nextDue()) {
                // Rounds the time left up to whole nanoseconds and clamps a past deadline to zero,
                // so 1.5 s left becomes tv_sec 1 and tv_nsec 500000000. With no due time, ppoll
                // waits until input arrives or a wake byte is written.
                const auto left = std::max<long long>(
                    0, std::chrono::ceil<std::chrono::nanoseconds>(*due - Clock::now()).count());
                timeout = timespec{static_cast<time_t>(left / 1'000'000'000),
                                   static_cast<long>(left % 1'000'000'000)};
            }
        }
        const int ready = ::ppoll(fds.data(), fds.size(), timeout ? &*timeout : nullptr, nullptr);
        // An interrupted ppoll just runs another pass. Any other failure ends the thread.
        if (ready < 0 && errno != EINTR) return;
        std::vector<std::string> toTell;
        std::function<void(const std::string&)> tell;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            // Drains every pending wake byte. The non-blocking read stops once the pipe is empty.
            if (fds[0].revents & POLLIN) {
                std::uint8_t buf[64];
                while (::read(wakeRead.get(), buf, sizeof buf) > 0) {
                }
            }
            const Clock::time_point now = Clock::now();
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Device* d = owners[i];
                // Unplugged (and maybe plugged again) while we were waiting: not this terminal.
                if (!d->pty || d->pty->master() != fds[i].fd) continue;
                if (!(fds[i].revents & POLLIN)) continue;
                std::uint8_t buf[4096];
                // Reads at most 4096 bytes per pass. Further input stays readable and makes the
                // next ppoll return at once. A read of zero or an error is ignored.
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) receive(*d, buf, static_cast<std::size_t>(n), now);
            }
            // These steps read the clock afresh for each device instead of reusing now.
            for (auto& d : devices)
                deliver(*d, Clock::now());
            for (auto& d : devices)
                flush(*d, Clock::now());
            // A device leaves starting once it is awake. The started event is logged only if the
            // device is still powered.
            for (auto& d : devices) {
                if (!d->starting || !awake(*d, Clock::now())) continue;
                d->starting = false;
                if (d->powered) event(d->id + ": started, answering");
            }
            // generation rises on every pass, even when nothing changed, so waitUntil rechecks its
            // condition after each pass.
            ++generation;
            changed.notify_all();
            // The events and the sink are taken under the lock and used only after it is released.
            toTell.swap(events);
            tell = sink;
        }
        if (tell)
            for (const std::string& e : toTell)
                tell(e);
    }
}

// ------------------------------------------------------------------------------------------

World::World(Scenario scenario) : impl_(std::make_unique<Impl>(std::move(scenario))) {}

// Joining the thread here matters because run holds a reference to Impl.
World::~World() {
    stop();
}

// Fails if the world is already started. Plugs every device and rolls back all plugs if any one
// fails. Then it creates the wake pipe, turns the scenario's interferers into timed ones relative
// to startTime, and launches run on a new thread.
bool World::start(const std::string& registryDir, std::string* error) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    if (w.started) {
        if (error) *error = "already running";
        return false;
    }
    if (!EnsurePrivateDirectory(registryDir, error)) return false;
    w.registryDir = registryDir;
    for (auto& d : w.devices) {
        if (!w.plugDevice(*d, error)) {
            // Unplugs every device, including ones never plugged, which unplugDevice skips.
            // Retired terminals are closed at once because no thread is polling yet.
            for (auto& e : w.devices)
                w.unplugDevice(*e);
            w.retired.clear();
            return false;
        }
    }
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        for (auto& e : w.devices)
            w.unplugDevice(*e);
        w.retired.clear();
        return false;
    }
    w.wakeRead.reset(p[0]);
    w.wakeWrite.reset(p[1]);
    w.startTime = Clock::now();
    w.interferers.clear();
    for (const InterfererSpec& s : w.scenario.interferers) {
        ActiveInterferer a;
        a.id = w.nextInterfererId++;
        a.channel = s.channel;
        a.levelDbm = s.levelDbm;
        a.from = w.startTime + Seconds(s.startSeconds);
        a.length = Seconds(s.durationSeconds);
        // A zero duration means the interferer has no end, and a positive period also removes the
        // end.
        a.until = s.durationSeconds > 0 ? a.from + a.length : Clock::time_point::max();
        if (s.periodSeconds > 0) {
            a.period = Seconds(s.periodSeconds);
            a.until = Clock::time_point::max();
        }
        w.interferers.push_back(a);
    }
    w.nextRoving = w.startTime + Seconds(w.scenario.roving.firstSeconds);
    w.stopping = false;
    w.started = true;
    w.thread = std::thread([&w] { w.run(); });
    return true;
}

// Sets stopping and wakes the thread under the lock, but joins it outside the lock, because run
// takes the same lock on each pass. Afterwards it unplugs all devices and closes the pipe. A call
// on a stopped world returns at once.
void World::stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        Impl& w = *impl_;
        if (!w.started) return;
        w.stopping = true;
        w.wake();
        thread = std::move(w.thread);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    for (auto& d : w.devices)
        w.unplugDevice(*d);
    w.retired.clear();
    w.wakeRead.reset();
    w.wakeWrite.reset();
    w.started = false;
    w.changed.notify_all();
}

bool World::running() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->started;
}

// Lists only plugged devices, and only the dongle gets a description.
std::vector<Registration> World::registrations() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<Registration> out;
    for (const auto& d : impl_->devices) {
        if (!d->pty) continue;
        out.push_back(Registration{d->id, d->registryFile, d->pty->path(),
                                   d->isDongle ? DongleDescription : ""});
    }
    return out;
}

std::vector<std::string> World::deviceIds() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& d : impl_->devices)
        out.push_back(d->id);
    return out;
}

// Skips index 0, which is always the dongle.
std::vector<std::string> World::remoteIds() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < impl_->devices.size(); ++i)
        out.push_back(impl_->devices[i]->id);
    return out;
}

std::optional<DeviceState> World::device(const std::string& id) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Device* d = impl_->find(id);
    if (!d) return std::nullopt;
    return impl_->snapshot(*d);
}

DeviceState World::dongle() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->snapshot(impl_->dongle());
}

std::string World::portPath(const std::string& id) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Device* d = impl_->find(id);
    return d && d->pty ? d->pty->path() : std::string();
}

// Applies the change to the live settings only; save copies them into saved. Whatever channel the
// callback sets is wrapped modulo ChannelCount. The callback runs under the lock, so it must not
// call back into World.
bool World::updateSettings(const std::string& id, const std::function<void(Settings&)>& change) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    change(d->live);
    d->live.channel = static_cast<std::uint8_t>(d->live.channel % ChannelCount);
    impl_->touched();
    return true;
}

bool World::setName(const std::string& id, const std::string& name) {
    return updateSettings(id, [&](Settings& s) { s.name = proto::WireName(name); });
}

bool World::setAddress(const std::string& id, std::uint16_t address) {
    return updateSettings(id, [&](Settings& s) { s.address = address; });
}

// The range is checked here, so the modulo in updateSettings never wraps a caller's channel.
bool World::setChannel(const std::string& id, int channel) {
    if (channel < 0 || channel >= ChannelCount) return false;
    return updateSettings(id, [&](Settings& s) { s.channel = static_cast<std::uint8_t>(channel); });
}

bool World::setPowerCode(const std::string& id, std::uint8_t code) {
    return updateSettings(id, [&](Settings& s) { s.powerCode = code; });
}

bool World::setPin(const std::string& id, const std::string& pin) {
    // Only the length is checked; any four characters are accepted.
    if (pin.size() != 4) return false;
    return updateSettings(id, [&](Settings& s) { s.pin = pin; });
}

bool World::setBaudRate(const std::string& id, int rate) {
    if (!proto::IsLineRate(rate)) return false;
    return updateSettings(id, [&](Settings& s) { s.baudRate = rate; });
}

bool World::setBoundAddress(std::uint16_t address) {
    return updateSettings(DongleId, [&](Settings& s) { s.boundAddress = address; });
}

bool World::save(const std::string& id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    d->saved = d->live;
    impl_->touched();
    return true;
}

bool World::setVersion(const std::string& id, const Version& version) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    d->version = version;
    impl_->touched();
    return true;
}

// NaN and infinities are rejected before the range test, because every comparison with NaN is
// false.
bool World::setPosition(const std::string& id, double metres) {
    if (!std::isfinite(metres) || metres < 0 || metres > PositionMax) return false;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    d->position = metres;
    impl_->touched();
    return true;
}

// Drops pending output and restarts the device even if it is already powered, so unsaved settings
// are lost.
bool World::powerCycle(const std::string& id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    d->out.clear();
    impl_->powerOn(*d);
    impl_->touched();
    return true;
}

// Does nothing if the device is already in that state. Switching off clears the output and the
// link but keeps the mode and settings.
bool World::setPowered(const std::string& id, bool on) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    if (d->powered == on) return true;
    d->out.clear();
    d->powered = on;
    if (on)
        impl_->powerOn(*d);
    else {
        impl_->event(d->id + ": switched off");
        if (impl_->linked >= 0 && (d->isDongle || impl_->linked == impl_->indexOf(*d)))
            impl_->linked = -1;
    }
    impl_->touched();
    return true;
}

bool World::enterBootLoader(const std::string& id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    impl_->enterBoot(*d);
    impl_->touched();
    return true;
}

// Links the first remote whose live address equals the dongle's bound address. Returns false and
// leaves linked unchanged when no remote matches.
bool World::setLinked(bool up) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    if (!up) {
        w.linked = -1;
        w.touched();
        return true;
    }
    for (std::size_t i = 1; i < w.devices.size(); ++i) {
        if (w.devices[i]->live.address == w.dongle().live.boundAddress) {
            w.linked = static_cast<int>(i);
            w.touched();
            return true;
        }
    }
    return false;
}

void World::setPaced(bool paced) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->paced = paced;
    impl_->touched();
}

bool World::paced() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->paced;
}

bool World::setTiming(const DeviceTiming& timing) {
    if (!CheckTiming(timing, nullptr)) return false;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scenario.timing = timing;
    impl_->touched();
    return true;
}

DeviceTiming World::timing() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->scenario.timing;
}

// configureUsb is rerun with the new values while the lock is held.
bool World::setUsbLatency(const UsbLatency& usb) {
    if (!CheckUsb(usb, nullptr)) return false;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scenario.usb = usb;
    impl_->configureUsb();
    impl_->touched();
    return true;
}

UsbLatency World::usbLatency() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->scenario.usb;
}

// Returns 0 for invalid input. Levels must lie between LevelMin and 0 dBm, and a zero duration
// lasts until the interferer is removed.
int World::addInterferer(int channel, int levelDbm, std::chrono::milliseconds duration) {
    if (channel < 0 || channel >= ChannelCount || levelDbm < LevelMin || levelDbm > 0 ||
        duration.count() < 0)
        return 0;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    ActiveInterferer a;
    a.id = w.nextInterfererId++;
    a.channel = channel;
    a.levelDbm = levelDbm;
    a.from = Clock::now();
    a.until = duration.count() > 0 ? a.from + duration : Clock::time_point::max();
    w.interferers.push_back(a);
    w.touched();
    return a.id;
}

// An unknown id removes nothing but still counts as a change.
void World::removeInterferer(int interfererId) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::erase_if(impl_->interferers,
                  [interfererId](const ActiveInterferer& a) { return a.id == interfererId; });
    impl_->touched();
}

void World::clearInterferers() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->interferers.clear();
    impl_->touched();
}

// Switching on from off restarts the first delay from now. Switching on again while already on
// keeps the current schedule.
void World::setRovingInterferer(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    if (on && !w.roving) w.nextRoving = Clock::now() + Seconds(w.scenario.roving.firstSeconds);
    w.roving = on;
    w.touched();
}

bool World::setNoiseFloor(int dbm, int jitterDb) {
    if (dbm < LevelMin || dbm > 0 || jitterDb < 0 || jitterDb > JitterMax) return false;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scenario.noiseFloorDbm = dbm;
    impl_->scenario.jitterDb = jitterDb;
    impl_->touched();
    return true;
}

int World::channelEnergy(int channel) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->energyAt(channel, Clock::now());
}

// Returns nullopt for an unknown id and for the dongle itself.
std::optional<int> World::signalAtDongle(const std::string& remoteId) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Device* d = impl_->find(remoteId);
    if (!d || d->isDongle) return std::nullopt;
    return impl_->signal(*d, impl_->dongle());
}

bool World::injectFault(const std::string& id, const FaultSpec& fault) {
    if (!CheckFault(fault, nullptr)) return false;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    // Every negative times value is stored as -1.
    d->faults.push_back(FaultState{fault, fault.times < 0 ? -1 : fault.times});
    impl_->touched();
    return true;
}

bool World::failRequest(const std::string& id, const RequestFault& fault) {
    if (!CheckRequestFault(fault, nullptr)) return false;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    // Each request fault starts with a counter of zero.
    d->requestFaults.push_back(RequestFaultState{fault, 0});
    impl_->touched();
    return true;
}

int World::requestsFailed(const std::string& id) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Device* d = impl_->find(id);
    return d ? d->requestsFailed : 0;
}

bool World::clearFaults(const std::string& id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Device* d = impl_->find(id);
    if (!d) return false;
    d->faults.clear();
    d->requestFaults.clear();
    impl_->touched();
    return true;
}

// Requires a started world and succeeds without change if the device is already unplugged.
// Unplugging the dongle also switches it off and ends the link; a remote keeps its power.
bool World::unplug(const std::string& id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    Device* d = w.find(id);
    if (!d || !w.started) return false;
    if (!d->pty) return true;
    w.unplugDevice(*d);
    w.event(d->id + ": unplugged");
    // The dongle lives on its USB port's power; a remote unit only loses its cable.
    if (d->isDongle) {
        d->powered = false;
        if (w.linked >= 0) w.linked = -1;
    }
    w.touched();
    return true;
}

// Only the dongle is powered on by plugging. It goes through powerOn, which restarts it from the
// saved settings; a remote's power state is not touched.
bool World::plug(const std::string& id) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    Device* d = w.find(id);
    if (!d || !w.started) return false;
    if (d->pty) return true;
    if (!w.plugDevice(*d, nullptr)) return false;
    if (d->isDongle) w.powerOn(*d);
    w.event(d->id + ": plugged in at " + d->pty->path());
    w.touched();
    return true;
}

std::vector<Command> World::commands() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->commandLog;
}

std::vector<DataBlock> World::dataBlocks(const std::string& remoteId) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Device* d = impl_->find(remoteId);
    return d ? d->blocks : std::vector<DataBlock>{};
}

// Joins all blocks' data in order. Returns empty for an unknown id.
Bytes World::wiredData(const std::string& remoteId) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Bytes out;
    if (const Device* d = impl_->find(remoteId))
        for (const DataBlock& b : d->blocks)
            out.insert(out.end(), b.data.begin(), b.data.end());
    return out;
}

// Clears only the command log and the data blocks. Record counts and failure counters stay as they
// are, and no change is signalled.
void World::clearRecords() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->commandLog.clear();
    for (auto& d : impl_->devices)
        d->blocks.clear();
}

// Queues data from the linked remote on the dongle's output. Rejects a remote that is not the
// linked one, and rejects data that would push the dongle's queue past SendQueueMax.
bool World::sendFromRemote(const std::string& remoteId, const Bytes& bytes, std::string* error) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& w = *impl_;
    Device* unit = w.find(remoteId);
    if (!unit || unit->isDongle || w.linkedUnit() != unit) {
        if (error) *error = remoteId + " is not linked to the dongle";
        return false;
    }
    if (w.dongle().out.size() + bytes.size() > SendQueueMax) {
        if (error)
            *error = "the dongle's line is full (" + std::to_string(w.dongle().out.size()) +
                     " bytes waiting, at most " + std::to_string(SendQueueMax) + ")";
        return false;
    }
    w.emit(w.dongle(), bytes, Output::Data);
    w.touched();
    return true;
}

// Reads generation before testing the condition, so a change between the test and the wait still
// ends the wait at once. The condition runs without the lock, so it may call World's getters.
// Returns false when the deadline passes.
bool World::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            seen = impl_->generation;
        }
        if (condition()) return true;
        std::unique_lock<std::mutex> lock(impl_->mutex);
        if (!impl_->changed.wait_until(lock, deadline, [&] { return impl_->generation != seen; }))
            return false;
    }
}

// The sink is called on the simulator thread, outside the lock, with the events gathered during
// one pass. A new sink takes effect from the next pass.
void World::setEventSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->sink = std::move(sink);
}

} // namespace qorsim
