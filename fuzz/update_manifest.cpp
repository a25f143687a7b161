// The update feed: a document as the feed serves it, read for this platform, its version
// compared with the running one.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/extensions/update_manifest.hpp"
#include "platform/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::platform::extensions;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cut = text.find('\n');
    if (cut != std::string_view::npos) {
        (void)compare_versions(text.substr(0, cut), text.substr(cut + 1));
    }
    const tarn::Json document = tarn::Json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return 0;
    }
    for (std::string_view target : {"linux-x86_64", "linux-aarch64"}) {
        auto manifest = read_update_manifest(document, target);
        if (manifest) {
            (void)compare_versions(manifest->version, "0.12.1");
            (void)tarn::to_json_text(manifest->raw);
        }
    }
    return 0;
}
