/*
 * Reserves a loopback port that refuses connections until come_back() starts listening on it, then
 * relays each accepted connection to a local server. One thread accepts and each connection gets a
 * pump thread that copies bytes both ways. The mutex guards the list of open descriptors, through
 * which the destructor wakes pumps blocked in poll().
 */
#include "fakes/outage_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include <fmt/format.h>

namespace tarn::testing {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Copies what one side sends to the other; false once it closed or failed.
bool forward(int from, int to) {
    std::array<char, 16384> buffer{};
    const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
    if (got <= 0) {
        return false;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would kill the process.
    return ::send(to, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
}

} // namespace

OutagePort::OutagePort() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose, and getsockname() reads the choice back. Being bound but not
    // listening is what makes connects fail while the port stays reserved.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
}

OutagePort::~OutagePort() {
    stopping_ = true;
    ::shutdown(socket_, SHUT_RDWR);
    // The acceptor is joined first, so pumps_ can no longer grow while it is walked below. It was
    // never started if come_back() was not called.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    {
        // The lock is released before the pumps are joined, since each pump takes it to finish.
        const std::lock_guard lock(mutex_);
        for (const int end : open_) {
            ::shutdown(end, SHUT_RDWR);
        }
    }
    for (auto& pump : pumps_) {
        pump.join();
    }
    ::close(socket_);
}

std::string OutagePort::url(std::string_view target) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, target);
}

void OutagePort::come_back(const std::string& server_url) {
    server_port_ = std::stoi(server_url.substr(server_url.rfind(':') + 1));
    if (::listen(socket_, 64) != 0) {
        throw std::runtime_error("cannot listen on the loopback port");
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

void OutagePort::accept_loop() {
    while (!stopping_) {
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(client);
            return;
        }
        pumps_.emplace_back([this, client] { pass_through(client); });
    }
}

void OutagePort::pass_through(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(server_port_);
    {
        const std::lock_guard lock(mutex_);
        open_.push_back(client);
        open_.push_back(server);
    }
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
        bool open = true;
        while (open && ::poll(ends.data(), ends.size(), -1) > 0) {
            // A hangup or error also goes to forward(), whose recv() then reports the end;
            // otherwise poll() would return at once, again and again.
            if ((ends[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                open = forward(client, server);
            }
            if (open && (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                open = forward(server, client);
            }
        }
    }
    // Unlisting and closing under one lock keeps the destructor from shutting down a descriptor
    // number that has since been reused.
    const std::lock_guard lock(mutex_);
    std::erase(open_, client);
    std::erase(open_, server);
    ::close(client);
    ::close(server);
}

} // namespace tarn::testing
