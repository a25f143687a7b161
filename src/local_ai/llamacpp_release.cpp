/*
 * Chooses the llama.cpp build to download in two steps. The first asks GitHub for recent releases
 * and returns one of them; the second searches that release's assets for this machine's archive,
 * with no network access. Both report failure as a Result whose text can be shown to the user.
 */
#include "local_ai/llamacpp_release.hpp"

#include <fmt/format.h>

#include "local_ai/http_get.hpp"
#include "platform/json/strict_parse.hpp"
#include "product/endpoints.hpp"

namespace tarn::local_ai {

boost::asio::awaitable<Result<GitHubRelease>>
fetch_latest_llamacpp_release(platform::runtime::Runtime& runtime) {
    platform::http::Request request;
    request.url = product::endpoint_url(product::kGithubApi) +
                  "/repos/ggml-org/llama.cpp/releases?per_page=20";
    // GitHub's API refuses requests that carry no User-Agent.
    request.headers.push_back({"User-Agent", "Vesk-Tarn"});
    request.timeout = std::chrono::milliseconds(0);
    request.max_body_bytes = platform::http::kListingBodyLimit;
    auto answer = co_await exchange_once(runtime, request);
    if (!answer) {
        co_return fail(fmt::format("Failed to check for Local AI updates: {}", answer.error()));
    }
    if (answer->head.status < 200 || answer->head.status > 299) {
        co_return fail(fmt::format("Failed to check for Local AI updates: {}",
                                   status_line(answer->head.status)));
    }
    // The body can fail on its own after a good status, so a read, syntax or shape error is
    // carried through both steps into the one message below.
    auto parsed =
        answer->body ? json::parse_strict(*answer->body) : Result<Json>(fail(answer->body.error()));
    auto releases = parsed ? json::read<std::vector<GitHubRelease>>(*parsed)
                           : Result<std::vector<GitHubRelease>>(fail(parsed.error()));
    if (!releases) {
        co_return fail(
            fmt::format("Failed to read Local AI release information: {}", releases.error()));
    }
    // GitHub's order is kept and assets are not looked at: a release without the wanted archive is
    // still returned, and llamacpp_archive_spec then fails on it.
    for (auto& release : *releases) {
        if (!release.draft && !release.prerelease && release.tag_name.starts_with('b')) {
            co_return std::move(release);
        }
    }
    co_return fail("Could not find a compatible Local AI release.");
}

Result<LlamaCppArchiveSpec> llamacpp_archive_spec(const GitHubRelease& release) {
    if (!release.tag_name.starts_with('b')) {
        return fail("Local AI release tag has an unexpected format.");
    }
    // The tag's own "b" is cut because the pattern supplies one: "b4567" gives
    // "llama-b4567-bin-ubuntu-vulkan-x64.tar.gz".
    const std::string wanted =
        fmt::format("llama-b{}-bin-ubuntu-vulkan-x64.tar.gz", release.tag_name.substr(1));
    for (const auto& asset : release.assets) {
        if (asset.name == wanted) {
            return LlamaCppArchiveSpec{asset.browser_download_url, wanted, ArchiveFormat::TarGz};
        }
    }
    return fail("Could not find a compatible Local AI release archive for this machine.");
}

} // namespace tarn::local_ai
