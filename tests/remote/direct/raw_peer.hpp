#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn::remote::direct {

// A peer of the host that speaks bytes of its own choosing over one loopback TCP connection.
class RawPeer {
public:
    // From `source` to `target`, loopback addresses in dotted form.
    explicit RawPeer(std::uint16_t port, const char* source = "127.0.0.1",
                     const char* target = "127.0.0.1");
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return socket_ >= 0; }
    // False once the host has closed or reset the connection.
    bool send(std::string_view bytes);
    // What arrives until the host closes the connection or `limit` passes.
    std::string read_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The head of the host's answer, up to the blank line.
    std::string read_head(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Whether the host closed the connection within `limit`.
    bool closed_by_host(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // A websocket handshake on `path` with `extra` header lines (each ending in "\r\n").
    static std::string handshake(std::string_view path = "/vesk-tarn-remote",
                                 std::string_view extra = "");
    // A masked client frame head with `opcode` claiming `length` payload bytes.
    static std::string frame_head(std::uint8_t opcode, std::uint64_t length);

private:
    int socket_ = -1;
};

} // namespace tarn::remote::direct
