#include "remote/direct/peer_limits.hpp"

namespace tarn::remote::direct {

PeerLimits::Ticket::~Ticket() {
    limits_->release(address_);
}

std::shared_ptr<PeerLimits::Ticket> PeerLimits::admit(const boost::asio::ip::address& address) {
    std::lock_guard lock(mutex_);
    auto found = by_address_.find(address);
    if (open_ >= in_all_ || (found != by_address_.end() && found->second >= per_address_)) {
        return nullptr;
    }
    ++by_address_[address];
    ++open_;
    return std::make_shared<Ticket>(shared_from_this(), address);
}

void PeerLimits::release(const boost::asio::ip::address& address) {
    std::lock_guard lock(mutex_);
    --open_;
    if (auto found = by_address_.find(address); found != by_address_.end() && --found->second == 0) {
        by_address_.erase(found);
    }
}

} // namespace tarn::remote::direct
