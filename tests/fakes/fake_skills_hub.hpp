#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "platform/json/json.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// The remote side of the skills catalog on one loopback server: GitHub's code archives
// ("/{owner}/{repo}/zip/{ref}"), its REST zipballs and repository records ("/repos/…") and the
// public skills directory's two searches. Point the three endpoint variables at url().
class FakeSkillsHub {
public:
    FakeSkillsHub();

    std::string url() const { return server_.url(""); }

    // Serves `files` (path -> content) as the repository at `ref` ("HEAD" for the default
    // branch), wrapped in one top folder as GitHub does.
    void publish(const std::string& owner, const std::string& repo,
                 const std::map<std::string, std::string>& files, const std::string& ref = "HEAD");
    // Serves a hand-made archive instead.
    void publish_entries(const std::string& owner, const std::string& repo,
                         const std::vector<ArchiveEntry>& entries, const std::string& ref = "HEAD");
    // Serves each of `versions` for one download of the repository's code archive in turn, the
    // last one from then on.
    void publish_versions(const std::string& owner, const std::string& repo,
                          const std::vector<std::map<std::string, std::string>>& versions);
    // What both directory searches answer.
    void set_listing(Json body);
    // Answers `path` (without query) with this status and body instead.
    void fail_path(const std::string& path, int status, std::string body);

    std::vector<HttpRequestSeen> requests() const { return server_.requests(); }

private:
    void answer(const HttpRequestSeen& request, HttpReply& reply);

    TempDir archives_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> zips_;
    std::map<std::string, std::vector<std::string>> queued_zips_;
    std::map<std::string, std::pair<int, std::string>> failures_;
    Json listing_ = Json::object();
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
