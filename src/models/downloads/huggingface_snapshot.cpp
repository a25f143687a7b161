#include "models/downloads/huggingface_snapshot.hpp"

#include <fmt/format.h>

#include "platform/http/async_exchange.hpp"
#include "platform/http/status_text.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::models::downloads {

namespace asio = boost::asio;

namespace {

// Listings are small; anything past this is not a listing.
constexpr std::size_t kMaxListingBytes = 64u << 20;

struct Step {
    std::string_view fetch_failed;  // "{}": the client error
    std::string_view status_failed; // "{}/{}: {}"
    std::string_view decode_failed; // "{}": the parser's error
};

constexpr Step kInfo{"Model info fetch failed: {}", "Model info fetch failed for {}/{}: {}",
                     "Model info decode failed: {}"};
constexpr Step kTree{"Model tree fetch failed: {}", "Model tree fetch failed for {}/{}: {}",
                     "Model tree decode failed: {}"};

asio::awaitable<Result<Json>> get_json(platform::http::Client& client,
                                       platform::http::Request request, const Step& step,
                                       const std::string& owner, const std::string& repo) {
    request.max_body_bytes = kMaxListingBytes;
    auto response = co_await platform::http::async_send(client, std::move(request));
    if (!response) {
        co_return fail(fmt::format(fmt::runtime(step.fetch_failed), response.error()));
    }
    if (response->status < 200 || response->status > 299) {
        co_return fail(fmt::format(fmt::runtime(step.status_failed), owner, repo,
                                   fmt::format("{} {}", response->status,
                                               platform::http::reason_phrase(response->status))));
    }
    auto parsed = json::parse_bounded(response->body);
    if (!parsed) {
        co_return fail(fmt::format(fmt::runtime(step.decode_failed), parsed.error().message));
    }
    co_return std::move(*parsed);
}

} // namespace

asio::awaitable<Result<HuggingFaceSnapshot>>
fetch_huggingface_snapshot(platform::http::Client& client, platform::http::Request limits,
                           std::string owner, std::string repo) {
    const std::string api = huggingface_hub_url() + "/api/models";
    limits.method = "GET";
    limits.headers.clear();
    limits.body.clear();
    if (!limits.max_redirections) {
        limits.max_redirections = 10;
    }

    platform::http::Request info_request = limits;
    info_request.url = fmt::format("{}/{}/{}", api, owner, repo);
    TARN_CO_TRY(info, co_await get_json(client, std::move(info_request), kInfo, owner, repo));
    const auto sha = info.is_object() ? info.find("sha") : info.end();
    if (!info.is_object() || sha == info.end() || !sha->is_string()) {
        co_return fail(fmt::format("Unable to resolve commit hash for {}/{}", owner, repo));
    }

    HuggingFaceSnapshot snapshot{sha->get<std::string>(), {}};
    platform::http::Request tree_request = limits;
    tree_request.url = fmt::format("{}/{}/{}/tree/{}?recursive=1", api, owner, repo, snapshot.sha);
    TARN_CO_TRY(tree, co_await get_json(client, std::move(tree_request), kTree, owner, repo));
    if (!tree.is_array()) {
        co_return fail("Unexpected tree response");
    }
    for (const auto& entry : tree) {
        if (!entry.is_object()) {
            continue;
        }
        const auto type = entry.find("type");
        if (type == entry.end() || *type != "file") {
            continue;
        }
        if (auto file = read_huggingface_tree_entry(entry)) {
            snapshot.files.push_back(std::move(*file));
        }
    }
    co_return snapshot;
}

} // namespace tarn::models::downloads
