// What the pseudo-terminal support does alike on every platform.
#include "PtyPeer.h"

#include "PortList.h"

#include <cstdio>

namespace qortest {

int PtyPair::portNumber() const {
    // Asks the live port listing each call, so the answer follows registries as they come and go;
    // paths must match exactly.
    for (const auto& port : qorline::ListSerialPorts())
        if (port.Path == slavePath_) return port.Port;
    return -1;
}

ScriptedPeer::ScriptedPeer(PtyPair& pty, Responder responder, int quietMs)
    : pty_(pty), responder_(std::move(responder)), quietMs_(quietMs) {
    thread_ = std::thread([this] {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) return;
            }
            // The 20 ms wait for a first byte bounds how long stop() waits for the loop to notice
            // stop_.
            Bytes request = pty_.receive(1, 20);
            if (request.empty()) continue;
            // Everything until quietMs of silence joins the request, so two frames sent closer
            // together than that arrive as one.
            const Bytes rest = pty_.drain(quietMs_);
            request.insert(request.end(), rest.begin(), rest.end());
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            // Called outside the lock, so requests() never waits on a slow responder.
            Bytes reply = responder_(request);
            if (!reply.empty()) pty_.send(reply);
        }
    });
}

ScriptedPeer::~ScriptedPeer() {
    stop();
}

void ScriptedPeer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

std::vector<Bytes> ScriptedPeer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Upper-case pairs with single spaces and no leading space: {0x0A, 0xFF} gives "0A FF".
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

} // namespace qortest
