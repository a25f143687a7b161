#include "github/repo_ref.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/url/percent_encode.hpp"
#include "platform/url/url.hpp"
#include "product/endpoints.hpp"

namespace tarn::github {

namespace {

using platform::text::trim;

std::optional<GithubRepo> first_two(const std::vector<std::string_view>& pieces) {
    std::vector<std::string_view> kept;
    for (auto piece : pieces) {
        if (!piece.empty()) {
            kept.push_back(piece);
        }
    }
    if (kept.size() < 2) {
        return std::nullopt;
    }
    return GithubRepo{std::string(kept[0]), std::string(kept[1])};
}

std::vector<std::string_view> split_slashes(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        pieces.push_back(text.substr(start, slash == text.npos ? text.npos : slash - start));
        if (slash == text.npos) {
            return pieces;
        }
        start = slash + 1;
    }
}

} // namespace

std::optional<GithubRepo> parse_github_repo(std::string_view text) {
    text = trim(text);
    while (text.ends_with(".git")) {
        text.remove_suffix(4);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string ssh_prefix = fmt::format("git@{}:", kGithubWebHost);
    if (text.starts_with(ssh_prefix)) {
        return first_two(split_slashes(text.substr(ssh_prefix.size())));
    }
    if (text.starts_with("https://") || text.starts_with("http://")) {
        const auto url = platform::url::parse(text);
        if (!url || url->host != kGithubWebHost) {
            return std::nullopt;
        }
        std::vector<std::string_view> segments;
        for (const auto& segment : url->path) {
            segments.push_back(trim(segment));
        }
        return first_two(segments);
    }
    return first_two(split_slashes(text));
}

std::string build_github_api_zipball_url(const GithubRepo& repo) {
    using platform::url::EncodeSet;
    return fmt::format("{}/repos/{}/{}/zipball", product::endpoint_url(product::kGithubApi),
                       platform::url::percent_encode(repo.owner, EncodeSet::path),
                       platform::url::percent_encode(repo.name, EncodeSet::path));
}

} // namespace tarn::github
