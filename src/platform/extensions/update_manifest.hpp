#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::platform::extensions {

// One release as the update feed describes it, for this platform.
struct UpdateManifest {
    std::string version;
    std::string notes;
    std::optional<std::string> pub_date;
    std::string url;       // the new executable
    std::string signature; // minisign signature of that file (its text, or base64 of it)
    Json raw;              // the whole document
};

// "linux-x86_64", "linux-aarch64", …: the feed's key for this build.
std::string update_target();

// Reads the feed: {version, notes?, pub_date?, platforms: {<target>: {url, signature}}}, or
// with url and signature at the top level when the feed serves one platform.
Result<UpdateManifest> read_update_manifest(const Json& document, std::string_view target);

// Semantic-version order of `candidate` against `current` (a leading "v" is allowed):
// negative, zero or positive; an error when either is not a version.
Result<int> compare_versions(std::string_view candidate, std::string_view current);

} // namespace tarn::platform::extensions
