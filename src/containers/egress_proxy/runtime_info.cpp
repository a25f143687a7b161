/*
 * Builds the connection details from the fixed names, with the container name as the URL's host.
 */
#include "containers/egress_proxy/runtime_info.hpp"

#include <fmt/format.h>

#include "containers/egress_proxy/names.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::egress_proxy {

VuvavizRuntimeInfo central_vuvaviz_runtime_info(const std::filesystem::path& service_dir) {
    // A path may hold any bytes, while JSON text must be valid Unicode.
    return {proxy_container(), internal_network(),
            fmt::format("http://{}:{}", proxy_container(), kProxyPort),
            platform::text::replace_invalid_utf8(service_dir.native())};
}

} // namespace tarn::containers::egress_proxy
