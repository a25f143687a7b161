// URLs: any text parsed as an absolute URL; what parses must serialize to a text that parses
// back to the same serialization.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::platform::url;
    const auto parsed = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) {
        return 0;
    }
    const std::string text = serialize(*parsed);
    const auto again = parse(text);
    if (!again || serialize(*again) != text) {
        std::fprintf(stderr, "serialization does not parse back to itself: %s\n", text.c_str());
        std::abort();
    }
    return 0;
}
