#include "github/archive_download.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "github/install_paths.hpp"
#include "platform/archive/extract.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/fs/write_descriptor.hpp"
#include "platform/http/status_text.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"

namespace tarn::github {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace http = platform::http;
using platform::runtime::Runtime;

constexpr const char* kLogTarget = "vesk_tarn_lib::github_install";

// Far above any repository worth installing, low enough that a crafted archive cannot fill the
// disk.
constexpr platform::archive::ExtractLimits kRepositoryLimits{
    .total_bytes = 1ull << 30,
    .entries = 100'000,
    .ratio = 200,
};

// A zip never holds more than it unpacks to.
constexpr std::size_t kMaxArchiveBytes = kRepositoryLimits.total_bytes;

http::Request archive_request(std::string url, const std::optional<std::string>& token) {
    http::Request request;
    request.url = std::move(url);
    request.timeout = std::chrono::seconds(60);
    request.max_redirections = 5;
    request.max_body_bytes = kMaxArchiveBytes;
    request.headers.push_back({"User-Agent", kInstallerUserAgent});
    if (token && !platform::text::trim(*token).empty()) {
        request.headers.push_back(
            {"Authorization", fmt::format("Bearer {}", platform::text::trim(*token))});
    }
    return request;
}

// The archive written to `path` as it arrives, so that it is never held in memory; the request's
// max_body_bytes bounds it.
Status save_archive(http::Client& client, const http::Request& request, const fs::path& path) {
    auto exchange = client.start(request);
    auto head = exchange->wait_head();
    if (!head) {
        return fail(fmt::format("Failed to download repository archive: {}", head.error()));
    }
    if (head->status >= 400) {
        return fail(fmt::format("Failed to download repository archive: HTTP status {} {} for "
                                "url ({})",
                                head->status, http::reason_phrase(head->status), request.url));
    }
    platform::fs::UniqueFd file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid()) {
        return fail(fmt::format("Failed to save repository archive: {}",
                                std::system_category().message(errno)));
    }
    while (true) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            return fail(fmt::format("Failed to download repository archive: {}", chunk.error()));
        }
        if (chunk->end) {
            break;
        }
        if (auto written = platform::fs::write_descriptor(file.get(), chunk->bytes); !written) {
            return fail(fmt::format("Failed to save repository archive: {}", written.error()));
        }
    }
    if (file.close() != 0) {
        return fail(fmt::format("Failed to save repository archive: {}",
                                std::system_category().message(errno)));
    }
    return {};
}

} // namespace

Status extract_zip_archive(const fs::path& archive, const fs::path& destination) {
    auto extracted = platform::archive::extract_archive(archive, destination, kRepositoryLimits);
    if (!extracted) {
        const auto& failure = extracted.error();
        const char* const stage = failure.stage == platform::archive::ExtractFailure::Stage::Open
                                      ? "Failed to open repository archive"
                                      : "Failed to extract archive entry";
        return fail(fmt::format("{}: {}", stage, failure.cause));
    }
    return {};
}

Result<fs::path> resolve_downloaded_repo_root(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator walk(folder, error); !error && walk != fs::directory_iterator();
         walk.increment(error)) {
        const auto name = path_text(walk->path().filename());
        if (name != "__MACOSX" && name != ".DS_Store") {
            entries.push_back(*walk);
        }
    }
    if (error) {
        return fail(fmt::format("Failed to inspect downloaded repository: {}", error.message()));
    }
    if (entries.size() == 1 && entries[0].is_directory(error) && !entries[0].is_symlink(error)) {
        return entries[0].path();
    }
    return folder;
}

asio::awaitable<Result<fs::path>>
download_github_repo_archive_to_path(Runtime& runtime, http::Client& client, std::string url,
                                     fs::path destination, std::string label,
                                     std::optional<std::string> token) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) {
        co_return fail(fmt::format("Failed to prepare download folder: {}", error.message()));
    }
    const fs::path archive = tempfile_path(label).replace_extension("zip");
    const http::Request request = archive_request(url, token);
    auto unpacked = co_await runtime.run_blocking([&]() -> Result<fs::path> {
        TARN_CHECK(save_archive(client, request, archive));
        TARN_CHECK(extract_zip_archive(archive, destination));
        return resolve_downloaded_repo_root(destination);
    });
    fs::remove(archive, error);
    co_return unpacked;
}

asio::awaitable<Result<fs::path>> fetch_repo_to_path(Runtime& runtime, GithubRepo repo,
                                                     fs::path destination,
                                                     std::optional<std::string> token) {
    std::error_code error;
    if (fs::is_directory(destination, error)) {
        fs::remove_all(destination, error);
    }
    TARN_LOG_INFO(kLogTarget, "[github-install] downloading archive for {}/{}", repo.owner,
                  repo.name);
    http::Client client;
    std::string url = build_github_api_zipball_url(repo);
    std::string label = "github-repo";
    auto root = co_await download_github_repo_archive_to_path(runtime, client, std::move(url),
                                                              std::move(destination),
                                                              std::move(label), std::move(token));
    if (root) {
        TARN_LOG_INFO(kLogTarget, "[github-install] archive ready for {}/{} at {}", repo.owner,
                      repo.name, path_text(*root));
    } else {
        TARN_LOG_WARN(kLogTarget, "[github-install] archive fetch failed for {}/{}: {}", repo.owner,
                      repo.name, root.error());
    }
    co_return root;
}

} // namespace tarn::github
