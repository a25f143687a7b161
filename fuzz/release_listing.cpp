// The Context Saver's release listing: the latest-release record as the release host answers
// it, and the choice of this platform's archive and checksum list from it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context_saver/release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::context_saver;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto listing = read_record<GitHubReleaseResponse>(text);
    if (listing) {
        (void)release::resolve_release_asset(*listing, release::kPlatformAsset);
    }
    return 0;
}
