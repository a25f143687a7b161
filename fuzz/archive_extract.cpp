// The archive extractor: any bytes as an archive file, unpacked into a folder of a scratch folder
// within small limits. Nothing may appear beside that folder, and a failed extraction leaves it
// empty.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/archive/extract.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tarn-fuzz-extract-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::platform::archive;
    constexpr ExtractLimits kLimits{.total_bytes = 1 << 20, .entries = 64, .ratio = 1000};
    const fs::path archive = scratch() / "archive";
    const fs::path destination = scratch() / "destination";
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fs::create_directory(destination);

    const auto extracted = extract_archive(archive, destination, kLimits);

    for (const auto& entry : fs::directory_iterator(scratch())) {
        if (entry.path() != archive && entry.path() != destination) {
            std::abort();
        }
    }
    if (!extracted && !fs::is_empty(destination)) {
        std::abort();
    }
    fs::remove_all(destination);
    return 0;
}
