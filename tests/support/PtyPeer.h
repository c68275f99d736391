// Test support: pseudo-terminal pairs whose master side a test plays as the device, and a
// private device registry that the driver library and the serial transport read.
//
// On Windows (under Wine) a pair is one of the COM port pairs `make windows-test` sets up
// (tests/wine/ComBridge.cpp): pair i is COM(101+2i) for the tool and COM(102+2i) for the test,
// joined back to back on the Linux side; QORKIV_TEST_PAIRS says how many there are and
// QORKIV_TEST_PAIR_DIR where their terminals are linked. A test takes the first pair no other
// test holds. Such a pair cannot be unplugged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qortest {

using Bytes = std::vector<std::uint8_t>;

// A pseudo-terminal pair. The slave side is raw from the start and held open by the pair
// itself, so the master never sees a hang-up while the tool closes and reopens its end.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

#ifndef _WIN32
    int master() const {
        return master_;
    }
#endif
    // The tool's end: a terminal path, or on Windows a COM port name.
    const std::string& slavePath() const {
        return slavePath_;
    }
    // The TQorCom port that opens the tool's end while a registry announces it (its place in
    // the listing on Linux, its COM number less one on Windows); -1 when none does.
    int portNumber() const;

    void send(const Bytes& bytes);
    // Up to `count` bytes, waiting at most `timeoutMs` for the whole of them.
    Bytes receive(std::size_t count, int timeoutMs);
    // Everything that arrives until the line has been quiet for `quietMs`.
    Bytes drain(int quietMs);
    // The line rate the tool has set on its end (a master sees the slave's settings).
    int baudRate() const;
    // Closes the master: the tool's end sees a hang-up, as when a device is unplugged.
    void unplug();

private:
#ifdef _WIN32
    void* peer_ = nullptr;     // the test's end
    void* hold_ = nullptr;     // marks the pair as taken by this test
    std::string toolTerminal_; // the tool's end on the Linux side, for its line rate
    unsigned long waitMs_ = 0; // the first-byte wait the test's end holds (0: not set yet)
    unsigned long readSome(std::uint8_t* buffer, unsigned long max, unsigned long ms);
#else
    int master_ = -1;
    int keepSlave_ = -1;
#endif
    std::string slavePath_;
};

// A private registry directory, set as QORKIV_DEVICE_DIR with QORKIV_REAL_PORTS=0 for the
// life of the object; removed with its files at the end. The tool's state folder
// (XDG_STATE_HOME) lives under it too, so that nothing a test changes is kept in the user's home.
class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& dir() const { return dir_; }
    // Writes `<name>.port`, served by this process (its pid, and a lock held until the entry is
    // removed); an empty description makes a plain serial port.
    void add(const std::string& name, const std::string& path, const std::string& description = "",
             const std::string& serial = "", const std::string& location = "");
    // Writes a file as it stands, with no lock held on it.
    void writeRaw(const std::string& fileName, const std::string& content);
    // Writes a file as it stands and holds a lock on it, as a live server does.
    void writeServed(const std::string& fileName, const std::string& content);
    void remove(const std::string& name);
    // Gives up the lock on `<name>.port` and leaves the file: what a killed server leaves.
    void abandon(const std::string& name);

private:
    std::string dir_;
    std::map<std::string, int> locks_; // file name -> descriptor holding its lock (Linux)
    std::string oldDir_, oldReal_, oldState_;
    bool hadDir_ = false, hadReal_ = false, hadState_ = false;
};

// A device played by a script on its own thread: for each request that arrives (a run of
// bytes ended by a short quiet time), the responder returns the reply to send, possibly empty.
// Every byte received is recorded, so a test can check exact frames.
class ScriptedPeer {
public:
    using Responder = std::function<Bytes(const Bytes& request)>;
    ScriptedPeer(PtyPair& pty, Responder responder, int quietMs = 3);
    ~ScriptedPeer();
    void stop();
    std::vector<Bytes> requests();

private:
    PtyPair& pty_;
    Responder responder_;
    int quietMs_;
    bool stop_ = false;
    std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

std::string hex(const Bytes& bytes);

} // namespace qortest
