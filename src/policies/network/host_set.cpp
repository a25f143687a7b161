/*
 * Keeps hosts in one growing byte buffer and finds them through an open-addressed slot table with
 * a bit filter in front. insert grows the table before it probes, which guarantees the empty slot
 * that ends a search. Slots and filter are rebuilt together from the stored hashes on growth,
 * while entries hold offsets and so survive a reallocation of the buffer. Hosts are never removed,
 * so a probe can stop at the first empty slot.
 */
#include "policies/network/host_set.hpp"

#include <functional>

namespace tarn::policies::network {

namespace {

constexpr std::uint64_t kFibonacci = 0x9E3779B97F4A7C15ULL;
constexpr unsigned kInitialBits = 4;
// Filter bits per slot: at most half the slots are used, so about one bit in sixteen is set.
constexpr unsigned kFilterBitsPerSlotLog2 = 3;

} // namespace

HostSet::Hash HostSet::hash_of(std::string_view host) {
    return std::hash<std::string_view>{}(host);
}

// The views point into the set's byte buffer, so a later insert may invalidate them.
std::vector<std::string_view> HostSet::hosts() const {
    std::vector<std::string_view> hosts;
    hosts.reserve(entries_.size());
    for (const Entry entry : entries_) {
        hosts.push_back(text(entry));
    }
    return hosts;
}

// Gives the slot holding the host, or the empty slot where it belongs. The table must be allocated
// and have an empty slot, or the probe would not end.
std::size_t HostSet::find_slot(std::string_view host, Hash hash) const {
    const std::size_t mask = slots_.size() - 1;
    // The shift keeps the top bits of the product: with 16 slots shift_ is 60, which leaves an
    // index from 0 to 15.
    for (std::size_t slot = (hash * kFibonacci) >> shift_;; slot = (slot + 1) & mask) {
        const Slot& candidate = slots_[slot];
        if (candidate.entry.length == kEmpty ||
            (candidate.hash == hash && text(candidate.entry) == host)) {
            return slot;
        }
    }
}

// A clear bit proves absence; a set bit may belong to another host and needs the table lookup.
bool HostSet::may_contain(Hash hash) const {
    const std::uint64_t bit = hash >> filter_shift_;
    return (filter_[bit / 64] >> (bit % 64)) & 1;
}

void HostSet::mark(Hash hash) {
    const std::uint64_t bit = hash >> filter_shift_;
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool HostSet::contains(std::string_view host, Hash hash) const {
    // Before the first insert there is neither filter nor table to read.
    if (entries_.empty()) {
        return false;
    }
    return may_contain(hash) && slots_[find_slot(host, hash)].entry.length != kEmpty;
}

bool HostSet::insert(std::string_view host) {
    // At most half full, so every probe ends at an empty slot.
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        grow();
    }
    const Hash hash = hash_of(host);
    Slot& slot = slots_[find_slot(host, hash)];
    if (slot.entry.length != kEmpty) {
        return false;
    }
    // The offset is taken before the append, while the buffer's size is still where this host will
    // begin.
    const Entry entry{static_cast<std::uint32_t>(bytes_.size()),
                      static_cast<std::uint32_t>(host.size())};
    bytes_.append(host);
    entries_.push_back(entry);
    slot = {hash, entry};
    mark(hash);
    return true;
}

void HostSet::grow() {
    // 64 - shift_ is the current number of index bits, so the table doubles: 16 slots with shift_
    // 60 give 5 bits and 32 slots.
    const unsigned bits = slots_.empty() ? kInitialBits : 64 - shift_ + 1;
    std::vector<Slot> previous(std::size_t{1} << bits);
    previous.swap(slots_);
    shift_ = 64 - bits;
    filter_.assign(((slots_.size() << kFilterBitsPerSlotLog2) + 63) / 64, 0);
    filter_shift_ = 64 - (bits + kFilterBitsPerSlotLog2);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& moved : previous) {
        if (moved.entry.length == kEmpty) {
            continue;
        }
        // The stored hashes suffice, and since the hosts are distinct, no text needs comparing.
        std::size_t slot = (moved.hash * kFibonacci) >> shift_;
        while (slots_[slot].entry.length != kEmpty) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = moved;
        mark(moved.hash);
    }
}

} // namespace tarn::policies::network
