#include "raw_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarn::remote::direct {

RawPeer::RawPeer(std::uint16_t port, const char* source, const char* target) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, target, &address.sin_addr);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

RawPeer::~RawPeer() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

bool RawPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string RawPeer::read_until_closed(std::chrono::milliseconds limit) {
    std::string received;
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const auto count = ::recv(socket_, buffer, sizeof buffer, 0);
        if (count <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

std::string RawPeer::read_head(std::chrono::milliseconds limit) {
    std::string received;
    const auto until = std::chrono::steady_clock::now() + limit;
    char byte = 0;
    while (!received.ends_with("\r\n\r\n") && std::chrono::steady_clock::now() < until) {
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        if (::recv(socket_, &byte, 1, 0) != 1) {
            break;
        }
        received += byte;
    }
    return received;
}

bool RawPeer::closed_by_host(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        if (::recv(socket_, buffer, sizeof buffer, 0) <= 0) {
            return true;
        }
    }
    return false;
}

std::string RawPeer::handshake(std::string_view path, std::string_view extra) {
    return "GET " + std::string(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
           std::string(extra) + "\r\n";
}

std::string RawPeer::frame_head(std::uint8_t opcode, std::uint64_t length) {
    std::string head;
    head += static_cast<char>(0x80 | opcode);
    if (length < 126) {
        head += static_cast<char>(0x80 | length);
    } else if (length <= 0xffff) {
        head += static_cast<char>(0x80 | 126);
        head += static_cast<char>(length >> 8);
        head += static_cast<char>(length & 0xff);
    } else {
        head += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            head += static_cast<char>((length >> shift) & 0xff);
        }
    }
    head += std::string(4, '\0'); // a zero mask leaves the payload as it is
    return head;
}

} // namespace tarn::remote::direct
