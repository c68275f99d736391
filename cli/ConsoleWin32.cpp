#include "Console.h"

#include "DeviceArrivals.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace cli {

namespace {

// There is nothing to wait on for arrivals: the listing is compared this often.
constexpr DWORD ArrivalLookMs = 250;

std::atomic<bool> InterruptFlag{false};
// The batch's wake-up, set by a stop too; null when no batch runs.
std::atomic<HANDLE> StopWake{nullptr};
std::mutex InterruptMutex;
int InterruptDepth = 0;

// Runs on a thread of its own that the system starts for the console's event.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        InterruptFlag = true;
        if (const HANDLE wake = StopWake.load()) ::SetEvent(wake);
        return TRUE;
    default:
        return FALSE;
    }
}

std::string Utf8(const wchar_t* word) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, word, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, word, -1, out.data(), size, nullptr, nullptr);
    out.pop_back(); // the terminator
    return out;
}

HANDLE StandardInput() {
    return ::GetStdHandle(STD_INPUT_HANDLE);
}

DWORD SavedInputMode = 0;

} // namespace

std::vector<std::string> ProgramWords(int argc, char* argv[]) {
    // Text goes out as UTF-8 bytes, unchanged: the same output as on other systems.
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i)
        words.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return words;
}

bool IsTerminal(int stream) {
    return _isatty(stream) != 0;
}

TInterrupt::TInterrupt() {
    const std::lock_guard<std::mutex> lock(InterruptMutex);
    if (InterruptDepth++ == 0) ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TInterrupt::~TInterrupt() {
    const std::lock_guard<std::mutex> lock(InterruptMutex);
    if (--InterruptDepth == 0) ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

bool TInterrupt::Requested() {
    return InterruptFlag;
}

// A Ctrl-C at the prompt ends the program as it would anyway; the shells set the console's mode
// again when they take it back.
TEchoOff::TEchoOff() {
    if (!IsTerminal(0) || !::GetConsoleMode(StandardInput(), &SavedInputMode)) return;
    On = ::SetConsoleMode(StandardInput(),
                          SavedInputMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

TEchoOff::~TEchoOff() {
    if (On) ::SetConsoleMode(StandardInput(), SavedInputMode);
}

struct TBatchWake::TState {
    HANDLE Event = nullptr;
};

TBatchWake::TBatchWake() : State(std::make_unique<TState>()) {
    State->Event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    StopWake = State->Event;
    if (InterruptFlag) ::SetEvent(State->Event);
}

TBatchWake::~TBatchWake() {
    StopWake = nullptr;
    if (State->Event != nullptr) ::CloseHandle(State->Event);
}

void TBatchWake::Post() {
    ::SetEvent(State->Event);
}

void TBatchWake::Wait(const qorline::TDeviceArrivals* arrivals) {
    ::WaitForSingleObject(State->Event, arrivals != nullptr ? ArrivalLookMs : INFINITE);
}

std::thread TBatchWake::StartWorker(std::function<void()> work) {
    return std::thread(std::move(work));
}

} // namespace cli
