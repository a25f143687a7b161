/*
 * Keeps a numbered place per admitted connection and frees it when its ticket is destroyed or a
 * newcomer evicts it. Tickets share ownership of the limits, so these outlive them.
 */
#include "remote/direct/peer_limits.hpp"

#include <algorithm>

namespace tarn::remote::direct {

PeerLimits::Ticket::~Ticket() {
    limits_->release(number_);
}

std::shared_ptr<PeerLimits::Ticket> PeerLimits::admit(const boost::asio::ip::address& address,
                                                      std::shared_ptr<OutgoingQueue> queue) {
    std::lock_guard lock(mutex_);
    const auto of_address = [&](const auto& place) { return place.second.address == address; };
    const bool address_full =
        static_cast<std::size_t>(std::ranges::count_if(places_, of_address)) >= per_address_;
    if (address_full || places_.size() >= in_all_) {
        const auto in_the_way = std::ranges::find_if(places_, [&](const auto& place) {
            // When the address is full, only one of its own places helps, even if the host is full
            // too; otherwise any stranger's will do.
            return (!address_full || of_address(place)) && !place.second.queue->trusted();
        });
        if (in_the_way == places_.end()) {
            return nullptr;
        }
        in_the_way->second.queue->cut();
        // Erased now so the newcomer is counted correctly; the evicted ticket's later release
        // finds nothing, as numbers are not reused.
        places_.erase(in_the_way);
    }
    const std::uint64_t number = next_number_++;
    places_.emplace(number, Place{address, std::move(queue)});
    return std::make_shared<Ticket>(shared_from_this(), number);
}

void PeerLimits::release(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    places_.erase(number);
}

} // namespace tarn::remote::direct
