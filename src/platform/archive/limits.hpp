#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tarn::platform::archive {

// How far one extraction may go; each caller sets them well above the archives it expects.
struct ExtractLimits {
    // Bytes of all unpacked files together, holes of sparse files included.
    std::uint64_t total_bytes = 0;
    // Entries of every kind.
    std::uint64_t entries = 0;
    // Unpacked bytes per byte of the archive file.
    std::uint64_t ratio = 0;
};

// What an extraction has used of its limits so far.
class ExtractBudget {
public:
    ExtractBudget(const ExtractLimits& limits, std::uint64_t archive_size);

    // Counts one more entry. Error: "archive holds more than {} entries".
    std::expected<void, std::string> add_entry();

    // Counts `bytes` more unpacked bytes. Errors: "archive unpacks to more than {} bytes",
    // "archive unpacks to more than {} times its size".
    std::expected<void, std::string> add_bytes(std::uint64_t bytes);

private:
    ExtractLimits limits_;
    std::uint64_t ratio_bytes_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
};

} // namespace tarn::platform::archive
