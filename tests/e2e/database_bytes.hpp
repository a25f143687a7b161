#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

namespace tarn::e2e {

// Every byte of the chat database, its write-ahead log included.
inline std::string database_bytes(const std::filesystem::path& config_home) {
    std::string bytes;
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream file(config_home / "VeskTarn" / fmt::format("vesk-tarn.db{}", suffix),
                           std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return bytes;
}

} // namespace tarn::e2e
