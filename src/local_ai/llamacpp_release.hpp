#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "local_ai/archive.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// Which llama.cpp release build this machine installs.
namespace tarn::local_ai {

struct GitHubReleaseAsset {
    std::string name;
    std::string browser_download_url;
};

struct GitHubRelease {
    std::string tag_name;
    bool prerelease = false;
    bool draft = false;
    std::vector<GitHubReleaseAsset> assets;
};

struct LlamaCppArchiveSpec {
    std::string download_url;
    std::string archive_name;
    ArchiveFormat archive_format = ArchiveFormat::TarGz;
};

// The first release of ggml-org/llama.cpp's first page of 20 that is neither a draft nor a
// pre-release and whose tag begins with "b". Errors: "Failed to check for Local AI updates:
// {cause or status}", "Failed to read Local AI release information: {cause}", "Could not find a
// compatible Local AI release.".
boost::asio::awaitable<Result<GitHubRelease>>
fetch_latest_llamacpp_release(platform::runtime::Runtime& runtime);

// The release's "llama-b{build}-bin-ubuntu-vulkan-x64.tar.gz". Errors: "Local AI release tag has
// an unexpected format.", "Could not find a compatible Local AI release archive for this
// machine.".
Result<LlamaCppArchiveSpec> llamacpp_archive_spec(const GitHubRelease& release);

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::GitHubReleaseAsset, name, browser_download_url);
TARN_JSON_RECORD(tarn::local_ai::GitHubRelease, tag_name, prerelease, draft, assets);
