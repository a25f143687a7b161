#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace tarn::e2e {

// Another computer's websocket to this computer's direct-link host on the loopback interface:
// frames go out as text, and every envelope that arrives is kept in order. All work runs on the
// calling thread, while it sends or waits.
class DirectLinkPeer {
public:
    explicit DirectLinkPeer(std::uint16_t port);
    ~DirectLinkPeer();
    DirectLinkPeer(const DirectLinkPeer&) = delete;
    DirectLinkPeer& operator=(const DirectLinkPeer&) = delete;

    void send(const std::string& frame);
    // Reads until `done` holds for the envelopes received so far; false after `limit`.
    bool wait_for(const std::function<bool(const std::vector<Json>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    const std::vector<Json>& received() const { return received_; }
    // Whether the host has closed the connection (or a read failed).
    bool closed() const { return closed_; }

private:
    void read_next();

    struct Socket;
    std::unique_ptr<Socket> socket_;
    std::vector<Json> received_;
    bool reading_ = false;
    bool closed_ = false;
};

} // namespace tarn::e2e
