#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/ip/address.hpp>

#include "remote/direct/outgoing_queue.hpp"

namespace tarn::remote::direct {

// How many upgraded connections the host holds: per peer address and in all. A crowd from one
// address, or from many, cannot take every slot of the window's attention. Nor can strangers keep
// out a linked client: a newcomer that finds no place takes the one of the oldest connection in
// its way that the window does not trust, which is cut off.
class PeerLimits : public std::enable_shared_from_this<PeerLimits> {
public:
    // One upgraded connection, counted until the ticket goes or the connection is cut off for a
    // newcomer.
    class Ticket {
    public:
        Ticket(std::shared_ptr<PeerLimits> limits, std::uint64_t number)
            : limits_(std::move(limits)), number_(number) {}
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        std::shared_ptr<PeerLimits> limits_;
        std::uint64_t number_;
    };

    PeerLimits(std::size_t per_address, std::size_t in_all)
        : per_address_(per_address), in_all_(in_all) {}

    // A ticket for one more connection from `address`, whose outgoing queue is `queue`. When that
    // address, or the host, holds all it may, the oldest untrusted connection of that address, or
    // of any, is cut off to make room; null when every one in the way is trusted.
    std::shared_ptr<Ticket> admit(const boost::asio::ip::address& address,
                                  std::shared_ptr<OutgoingQueue> queue);

private:
    struct Place {
        boost::asio::ip::address address;
        std::shared_ptr<OutgoingQueue> queue;
    };

    void release(std::uint64_t number);

    const std::size_t per_address_;
    const std::size_t in_all_;
    std::mutex mutex_;
    std::uint64_t next_number_ = 0;
    // Numbers grow with time, so the first place is the oldest.
    std::map<std::uint64_t, Place> places_;
};

} // namespace tarn::remote::direct
