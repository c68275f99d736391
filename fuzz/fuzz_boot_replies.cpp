// The programmer's requests and sequences against a device whose every byte comes from the
// input: echoes right or wrong, replies of any shape, silence at any point.
//
// Input: one byte choosing the operation, then the device's side. Before each write the
// device takes one control byte: 0 = no echo, 1 = the echo with its last byte changed, anything
// else = a true echo; then the next input bytes are what it sends, until the input runs out.
#include "QorKivProg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A programmer whose line is the input: no port, no waits.
class TScriptedProg : public TQorKivProg {
public:
    TScriptedProg(std::uint32_t* status, std::span<const std::uint8_t> script)
        : TQorKivProg(nullptr, 0, 5, status, true, 0, 0), Script(script) {}

    bool Open() override {
        Close();
        ClearStatus();
        Opened = true;
        return true;
    }
    void Close() override { Opened = false; }
    int SetBaudIndex(int index) override {
        if (index < BaudIndexMin || index > BaudIndexMax) return -1;
        BaudIndex = index;
        return index;
    }
    bool SendBreak(int ms) override { return Opened && ms > 0; }

    bool Write(const void* buffer, std::uint32_t length, int) override {
        if (IoBlocked()) return false;
        Pending.clear(); // the transport discards unread input before every write
        Check(length <= BufferSize);
        ++Writes;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        const std::uint8_t control = Take();
        if (control != 0) {
            Pending.assign(bytes, bytes + length);
            if (control == 1 && !Pending.empty()) ++Pending.back();
        }
        return true;
    }

    bool Read(void* buffer, std::uint32_t length, int) override {
        if (IoBlocked()) return false;
        Check(length <= BufferSize);
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::fill(out, out + length, std::uint8_t{0});
        for (std::uint32_t i = 0; i < length; ++i) {
            if (Pending.empty() && Used >= Script.size()) {
                SetStatusBits(StatusShortIo);
                return false;
            }
            out[i] = Pending.empty() ? Take() : Pending.front();
            if (!Pending.empty()) Pending.pop_front();
        }
        return true;
    }

    int Writes = 0;

protected:
    void Pause(int) override {}

private:
    std::uint8_t Take() { return Used < Script.size() ? Script[Used++] : 0; }

    std::span<const std::uint8_t> Script;
    std::size_t Used = 0;
    std::deque<std::uint8_t> Pending;
};

const char GoodFile[] = "S0454E435259505445445F4543555F46494C455F565F30312E31\r\n"
                        "S1050000AB4F\r\n"
                        "S10500041122C3\r\n"
                        "S9030000FC\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint32_t status = 0;
    TScriptedProg prog(&status, std::span(data + 1, size - 1));
    prog.Open();
    TDeviceModeRecord record;
    const std::string record1 = "S1050000AB4F";

    switch (data[0] % 13) {
    case 0:
        prog.ReadBootInfo(&record);
        break;
    case 1:
        prog.BootInit();
        break;
    case 2:
        prog.BootStart();
        break;
    case 3:
        prog.SendRecord(reinterpret_cast<const std::uint8_t*>(record1.data()), record1.size());
        break;
    case 4:
        prog.QueryDongleMode(&record);
        break;
    case 5:
        prog.DongleEnterBoot();
        break;
    case 6:
        prog.QueryRemoteMode(&record);
        break;
    case 7:
        prog.RemoteWriteCheckup();
        break;
    case 8:
        prog.RemoteEnterBoot();
        break;
    case 9:
    case 10: {
        const bool found = prog.ConnectBootLoader(data[0] % 13 == 9 ? ProgramTarget::Dongle
                                                                    : ProgramTarget::Remote);
        Check(found == prog.IsOpen());
        break;
    }
    case 11:
        Check(prog.IsInBootLoader() == prog.IsOpen());
        break;
    case 12: {
        TProgrammingBlock block;
        block.Data.assign(GoodFile, GoodFile + sizeof GoodFile - 1);
        int last = -1;
        int reports = 0;
        prog.OnProgress = [&](int percent, int zero) {
            Check(zero == 0 && percent >= 0 && percent <= 100 && percent > last);
            last = percent;
            ++reports;
        };
        const int code = prog.ProgramFile(block);
        Check(code == 0 || (code >= 3 && code <= 5) || (code >= 101 && code <= 103));
        Check(code != 3 || !prog.IsOpen());
        Check(code != 0 || (reports == 4 && last == 100));
        if (code > 100) Check(reports == code - 100);
        break;
    }
    }
    Check(prog.TxLength <= TQorKivProg::BufferSize);
    // Every request ends after its tries: a bounded number of writes.
    Check(prog.Writes <= 64);
    return 0;
}
