// Arbitrary replies to every exchange of the radio protocol: whatever arrives, nothing is read
// or written outside a buffer and the object stays consistent.
//
// Input: an operation byte, eight argument bytes, then the replies as a script of chunks
// (a length byte and that many bytes), one chunk delivered after each frame sent.
#include "D2xxDouble.h"
#include "QorKiv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The number of argument bytes that follow the operation byte. Inputs shorter than that leave the
// remaining ones zero.
constexpr std::size_t ArgumentCount = 8;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Whatever the replies wrote, the name field must still hold a zero at index 9.
void CheckRecord(const TRemoteDevice& r) {
    Check(r.Name[9] == 0);
}

// These must hold after any operation and any replies. Both frame lengths stay within FrameSize,
// and every name is zero-terminated. Current is either null or one of the listed records,
// SampleIndex stays in 0..2, and the lookup of 0x4C still gives 7.
void CheckConsistent(const TQorKiv& kiv) {
    Check(kiv.TxLength >= 0 && kiv.TxLength <= TQorKiv::FrameSize);
    Check(kiv.RxLength >= 0 && kiv.RxLength <= TQorKiv::FrameSize);
    Check(kiv.Local.Name[9] == 0);
    // A null Current needs no listing; a non-null one must be found among Devices.
    bool currentListed = kiv.Current == nullptr;
    for (const auto& r : kiv.Devices) {
        Check(r != nullptr);
        CheckRecord(*r);
        if (r.get() == kiv.Current) currentListed = true;
    }
    Check(currentListed);
    Check(kiv.SampleIndex >= 0 && kiv.SampleIndex < 3);
    Check(kiv.PowerIndexOf(0x4C) == 7);
}

void Run(TQorKiv& kiv, std::uint8_t op, const std::uint8_t (&a)[ArgumentCount]) {
    // Little-endian from the first two bytes: a[0] = 0x34 and a[1] = 0x12 give 0x1234.
    const std::int32_t word = a[0] | (a[1] << 8);
    switch (op % 19) {
    case 0: {
        std::uint8_t data[256];
        // Byte i takes a[4 + i % 4], so the 256 bytes repeat a[4..7]. a[2] can ask for at most 255
        // of them.
        for (std::size_t i = 0; i < sizeof data; ++i)
            data[i] = a[4 + i % 4];
        kiv.SendCommand(a[0], a[1] % 3, data, a[2], a[3] & 1, a[3] & 2);
        break;
    }
    case 1:
        kiv.ReadLocalInfo();
        break;
    case 2:
        kiv.ReadRemoteInfo();
        break;
    case 3:
        kiv.ReadRadioSettings(a[0] % 3);
        break;
    case 4:
        kiv.ReadLinkStatus();
        break;
    case 5:
        kiv.GetChannel();
        break;
    case 6:
        // The count runs from 1 to 8.
        kiv.ProbeDevices(6, 1 + a[0] % 8);
        break;
    case 7: {
        std::string pin = "keep";
        kiv.ReadPin(pin, a[0] & 1);
        break;
    }
    case 8:
        kiv.Open();
        break;
    case 9:
        kiv.ConnectRemote(a[0] & 1);
        kiv.DisconnectRemote();
        break;
    case 10:
        kiv.SetRemoteAddress(static_cast<std::uint16_t>(word));
        break;
    case 11:
        kiv.SetLocalAddress(static_cast<std::uint16_t>(word));
        break;
    case 12: {
        std::int32_t value = 0;
        if (a[0] & 1)
            kiv.ReadLinkQuality(value, a[1] & 1);
        else
            kiv.ReadEnergyLevel(value, a[1] & 1);
        break;
    }
    case 13: {
        std::uint8_t out[256];
        kiv.ScanEnergy(out, a[0]);
        break;
    }
    case 14:
        kiv.HopThreshold = a[0] % 40;
        kiv.CheckLinkAndHop();
        break;
    case 15:
        // Each argument runs from -2 to 17 (0..19 minus 2), so negative values are tried too.
        kiv.DiscoverDevices(a[0] % 20 - 2, a[1] % 20 - 2);
        break;
    case 16:
        // The old PIN is zero to five '1' characters long.
        kiv.ChangePin(std::string(a[0] % 6, '1'), "5678");
        break;
    case 17:
        // The channel runs from -1 to 16 and the baud index from 0 to 11.
        kiv.SetChannel(a[0] % 18 - 1);
        kiv.SetBaudIndex(a[1] % 12);
        kiv.GetBaudIndex();
        break;
    case 18:
        kiv.ChangePairChannel(a[0] % 17);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process: QORKIV_FTD2XX points at the test double before any TQorKiv resolves
    // the D2XX functions.
    static const bool ready = [] {
#ifdef _WIN32
        _putenv_s("QORKIV_FTD2XX", qordouble_path()); // the system's copy changes too
#else
        setenv("QORKIV_FTD2XX", qordouble_path(), 1);
#endif
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;

    const std::uint8_t op = data[0];
    std::uint8_t a[ArgumentCount] = {};
    // With a 4-byte input, 3 argument bytes are copied, a[3..7] stay zero, and the script starts
    // at byte 4.
    const std::size_t argumentBytes = std::min(size - 1, ArgumentCount);
    std::memcpy(a, data + 1, argumentBytes);
    const std::size_t scriptAt = 1 + argumentBytes;
    // The reset keeps replies and state from the previous input from reaching this one.
    qordouble_reset();
    qordouble_load_script(data + scriptAt, size - scriptAt);

    std::uint32_t status = 0;
    // a[7] picks both the baud index (0..11) and the flag, so they vary together.
    auto kiv = std::make_unique<TQorKiv>(nullptr, 3000, a[7] % 12, &status, a[7] & 1, 0, 0);
    Check(kiv->OpenByDescription("Wireless Port"));
    // The starting picture: a connected current record, the link flag, a second record.
    const std::uint8_t setup = a[6];
    if (setup & 1) {
        auto record = std::make_unique<TRemoteDevice>();
        record->Address = 0x0203;
        record->Connected = 1;
        record->Channel = setup >> 4;
        kiv->Current = record.get();
        kiv->AddDevice(std::move(record));
    }
    if (setup & 2) kiv->Local.Linked = 1;
    if (setup & 4) kiv->AddDevice(std::make_unique<TRemoteDevice>());
    kiv->Local.BoundAddress = (setup & 8) ? 0x0203 : 0;

    Run(*kiv, op, a);
    CheckConsistent(*kiv);
    // A second operation on what the first left behind.
    Run(*kiv, static_cast<std::uint8_t>(op >> 5), a);
    CheckConsistent(*kiv);
    // Closing must leave the object consistent too.
    kiv->Close();
    CheckConsistent(*kiv);
    return 0;
}
