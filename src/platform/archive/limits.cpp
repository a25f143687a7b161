/*
 * Keeps the running totals of one extraction and refuses whatever would pass a limit. The ratio
 * limit is turned into a byte count once, in the constructor, so add_bytes only compares sums.
 * Arithmetic that would overflow stops at the largest value instead of wrapping to a small one.
 */
#include "platform/archive/limits.hpp"

#include <limits>

#include <fmt/format.h>

namespace tarn::platform::archive {

namespace {

// Dividing first finds the overflow without causing it, and the zero test guards that division. A
// ratio of 100 and an archive of 2000 bytes give 200000.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

} // namespace

ExtractBudget::ExtractBudget(const ExtractLimits& limits, std::uint64_t archive_size)
    : limits_(limits), ratio_bytes_(saturating_product(limits.ratio, archive_size)) {}

std::expected<void, std::string> ExtractBudget::add_entry() {
    if (entries_ >= limits_.entries) {
        return std::unexpected(fmt::format("archive holds more than {} entries", limits_.entries));
    }
    ++entries_;
    return {};
}

std::expected<void, std::string> ExtractBudget::add_bytes(std::uint64_t bytes) {
    // Reaching a limit exactly is allowed. A refused amount is not added to bytes_.
    const std::uint64_t total = bytes > std::numeric_limits<std::uint64_t>::max() - bytes_
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : bytes_ + bytes;
    if (total > limits_.total_bytes) {
        return std::unexpected(
            fmt::format("archive unpacks to more than {} bytes", limits_.total_bytes));
    }
    if (total > ratio_bytes_) {
        return std::unexpected(
            fmt::format("archive unpacks to more than {} times its size", limits_.ratio));
    }
    bytes_ = total;
    return {};
}

} // namespace tarn::platform::archive
