#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The built web interface, compiled into the program as one Brotli stream per file and served
// from memory to the window's pages.
namespace tarn::platform::shell {

struct ResolvedAsset {
    std::string path;  // the table path that answered, with its leading "/"
    std::string bytes;
    std::string content_type;
};

// Finds a file by its exact table path ("/index.html") and returns it decompressed. Every call
// decompresses anew; nothing is cached. Safe to call from any thread.
std::optional<std::string> lookup_asset(std::string_view request_path);

using AssetLookup = std::function<std::optional<std::string>(std::string_view request_path)>;

// Maps the path of a page request to a file: drops one trailing "/", percent-decodes, drops one
// leading "/", then tries the path, path + ".html", path + "/index.html" and last "/index.html",
// so any route of the interface loads the interface. Nothing when even "/index.html" is missing.
std::optional<ResolvedAsset> resolve_page_request(std::string_view uri_path,
                                                  const AssetLookup& lookup = lookup_asset);

// The MIME type for a file, from its extension or else from its first bytes.
std::string content_type_for(std::string_view path, std::string_view bytes);

std::size_t embedded_asset_count();

// "'sha256-<base64>'" for every script file, ready for a content security policy.
std::span<const std::string_view> script_digests();

namespace detail {
// The compressed stream of a file; defined by the build's generated asset index.
std::optional<std::string_view> compressed_asset(std::string_view request_path);
}  // namespace detail

}  // namespace tarn::platform::shell
