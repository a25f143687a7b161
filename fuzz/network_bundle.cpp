// The network guard's bundle: a downloaded or cached document read and normalised, and what is
// written of it for the cache read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "policies/network/bundle.hpp"
#include "policies/network/bundle_normalization.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::policies::network;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto bundle = read_bundle(text);
    if (!bundle) {
        return 0;
    }
    const std::string written = write_bundle(*bundle);
    if (!read_bundle(written)) {
        std::abort();
    }
    (void)normalize_bundle(std::move(*bundle));
    return 0;
}
