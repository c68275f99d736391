// The tool's end of a simulated line for the simulator's own tests: the slave side of the
// terminal, opened and set up with termios as the transports do, without the device layer.
#pragma once

#include "World.h"

#include <string>
#include <vector>

namespace simtest {

using qorsim::Bytes;

class ToolLine {
public:
    ToolLine(const std::string& path, int rate);
    ~ToolLine();
    ToolLine(const ToolLine&) = delete;
    ToolLine& operator=(const ToolLine&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void setRate(int rate);
    void write(const Bytes& bytes);
    // Reads until `count` bytes have come or `timeoutMs` has passed.
    Bytes read(std::size_t count, int timeoutMs = 2000);
    // Everything that arrives until the line has been quiet for `quietMs`.
    Bytes drain(int quietMs = 150);
    Bytes exchange(const Bytes& request, std::size_t replyLength) {
        write(request);
        return read(replyLength);
    }

private:
    int fd_ = -1;
};

// A dongle frame as the tool builds it: F0, L, command, target (none when < 0), escaped data.
Bytes Frame(std::uint8_t command, int target, const Bytes& data = {});

std::string Hex(const Bytes& bytes);

Bytes Join(const Bytes& a, const Bytes& b);

// The record lines of a programming file (past its header), without their line ends.
std::vector<std::string> RecordLines(const std::string& file);
// The frame of one record line: the two type characters, then one byte per hex pair.
Bytes RecordFrame(const std::string& line);

} // namespace simtest
