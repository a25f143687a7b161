/*
 * Serves repository archives, search results and repository records from memory, keyed by request
 * path. Publishing builds a real zip in a temporary folder and keeps its bytes; answer() then
 * tries failures, queued versions, archives, searches and repository records in that order, ending
 * in a 404. The tests and the request handler share the maps under one mutex.
 */
#include "fakes/fake_skills_hub.hpp"

#include <fstream>
#include <sstream>

namespace tarn::testing {

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Cuts the query off: "/api/search?q=a" gives "/api/search". Without a "?" find() returns npos and
// the whole target stays.
std::string path_of(const std::string& target) {
    return target.substr(0, target.find('?'));
}

} // namespace

FakeSkillsHub::FakeSkillsHub() {
    server_.fallback(
        [this](const HttpRequestSeen& request, HttpReply& reply) { answer(request, reply); });
}

void FakeSkillsHub::publish(const std::string& owner, const std::string& repo,
                            const std::map<std::string, std::string>& files,
                            const std::string& ref) {
    // For owner "a" and repo "b", the file "SKILL.md" is stored as "a-b-0a1b2c3/SKILL.md".
    const std::string top = owner + "-" + repo + "-0a1b2c3";
    std::vector<ArchiveEntry> entries{{.name = top + "/", .kind = ArchiveEntry::Kind::Directory}};
    for (const auto& [path, content] : files) {
        entries.push_back({.name = top + "/" + path, .content = content});
    }
    publish_entries(owner, repo, entries, ref);
}

void FakeSkillsHub::publish_entries(const std::string& owner, const std::string& repo,
                                    const std::vector<ArchiveEntry>& entries,
                                    const std::string& ref) {
    // The file name leaves out the ref, so a second ref overwrites the file. The first one is
    // still served, as its bytes were copied into zips_.
    const auto file = archives_.path() / (owner + "-" + repo + ".zip");
    write_zip(file, entries);
    const auto zip = read_all(file);
    std::lock_guard lock(mutex_);
    zips_["/" + owner + "/" + repo + "/zip/" + ref] = zip;
    // The REST zipball path has no ref in it, so it follows the default branch alone.
    if (ref == "HEAD") {
        zips_["/repos/" + owner + "/" + repo + "/zipball"] = zip;
    }
}

void FakeSkillsHub::publish_versions(
    const std::string& owner, const std::string& repo,
    const std::vector<std::map<std::string, std::string>>& versions) {
    std::vector<std::string> zips;
    for (const auto& files : versions) {
        publish(owner, repo, files);
        // Locked anew in each round and released at its end, because publish() takes the same
        // mutex and would otherwise deadlock.
        std::lock_guard lock(mutex_);
        zips.push_back(zips_["/" + owner + "/" + repo + "/zip/HEAD"]);
    }
    std::lock_guard lock(mutex_);
    queued_zips_["/" + owner + "/" + repo + "/zip/HEAD"] = std::move(zips);
}

void FakeSkillsHub::set_listing(Json body) {
    std::lock_guard lock(mutex_);
    listing_ = std::move(body);
}

void FakeSkillsHub::fail_path(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    failures_[path] = {status, std::move(body)};
}

void FakeSkillsHub::answer(const HttpRequestSeen& request, HttpReply& reply) {
    const auto path = path_of(request.target);
    std::unique_lock lock(mutex_);
    if (const auto failure = failures_.find(path); failure != failures_.end()) {
        // Copies, not references: the lock is released before sending, and a test may replace the
        // entry meanwhile.
        const auto [status, body] = failure->second;
        lock.unlock();
        reply.send(status, body);
        return;
    }
    // With versions A, B, C the first request gets A and the second B. Then one entry is left,
    // this branch is passed over, and C comes from zips_ from then on.
    if (auto queued = queued_zips_.find(path);
        queued != queued_zips_.end() && queued->second.size() > 1) {
        const auto bytes = queued->second.front();
        queued->second.erase(queued->second.begin());
        zips_[path] = queued->second.front();
        lock.unlock();
        reply.send(200, bytes, {{"Content-Type", "application/zip"}});
        return;
    }
    if (const auto zip = zips_.find(path); zip != zips_.end()) {
        const auto bytes = zip->second;
        lock.unlock();
        reply.send(200, bytes, {{"Content-Type", "application/zip"}});
        return;
    }
    if (path == "/api/search" || path == "/api/v1/skills/search") {
        const auto body = listing_.dump();
        lock.unlock();
        reply.send(200, body, {{"Content-Type", "application/json"}});
        return;
    }
    lock.unlock();
    // Reached after the archive lookup, so a published zipball wins. Other paths below /repos/
    // share this one record, whatever the repository.
    if (path.starts_with("/repos/")) {
        reply.send(200,
                   R"({"description":"Skills for tests","stargazers_count":12,"forks_count":3,)"
                   R"("open_issues_count":1,"default_branch":"main","license":{"spdx_id":"MIT"},)"
                   R"("archived":false,"private":false})",
                   {{"Content-Type", "application/json"}});
        return;
    }
    reply.send(404, R"({"message":"Not Found"})");
}

} // namespace tarn::testing
