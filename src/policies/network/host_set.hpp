#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::policies::network {

// A set of hosts for lookups on the hot path. A small bit filter answers most misses from the
// cache; then one flat, open-addressed table holds each host's hash and place in one block of
// host bytes, so a lookup touches at most one table entry run and the bytes it compares.
class HostSet {
public:
    using Hash = std::uint64_t;

    // The same for every set, so one hash of a host serves lookups in several sets.
    static Hash hash_of(std::string_view host);

    // False when the host is in the set already.
    bool insert(std::string_view host);
    bool contains(std::string_view host) const { return contains(host, hash_of(host)); }
    // `hash` must be hash_of(host).
    bool contains(std::string_view host, Hash hash) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The hosts in insertion order.
    std::vector<std::string_view> hosts() const;

private:
    struct Entry {
        std::uint32_t offset = 0;
        std::uint32_t length = kEmpty;
    };
    struct Slot {
        Hash hash = 0;
        Entry entry;
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    std::string_view text(Entry entry) const {
        return {bytes_.data() + entry.offset, entry.length};
    }
    std::size_t find_slot(std::string_view host, Hash hash) const;
    bool may_contain(Hash hash) const;
    void mark(Hash hash);
    void grow();

    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    unsigned shift_ = 64;
    std::vector<std::uint64_t> filter_;
    unsigned filter_shift_ = 64;
};

} // namespace tarn::policies::network
