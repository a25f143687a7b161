#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/ip/address.hpp>

namespace tarn::remote::direct {

// How many upgraded connections the host holds: per peer address and in all. A crowd from one
// address, or from many, cannot take every slot of the window's attention.
class PeerLimits : public std::enable_shared_from_this<PeerLimits> {
public:
    // One upgraded connection, counted until the ticket goes.
    class Ticket {
    public:
        Ticket(std::shared_ptr<PeerLimits> limits, boost::asio::ip::address address)
            : limits_(std::move(limits)), address_(std::move(address)) {}
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        std::shared_ptr<PeerLimits> limits_;
        boost::asio::ip::address address_;
    };

    PeerLimits(std::size_t per_address, std::size_t in_all)
        : per_address_(per_address), in_all_(in_all) {}

    // A ticket for one more connection from `address`; null when that address, or the host,
    // holds all it may.
    std::shared_ptr<Ticket> admit(const boost::asio::ip::address& address);

private:
    void release(const boost::asio::ip::address& address);

    const std::size_t per_address_;
    const std::size_t in_all_;
    std::mutex mutex_;
    std::map<boost::asio::ip::address, std::size_t> by_address_;
    std::size_t open_ = 0;
};

} // namespace tarn::remote::direct
