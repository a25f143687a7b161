#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/github_releases.hpp"
#include "tar_archive.hpp"

namespace tarn::testing {

// The archive entries of the two releases, each with its stand-in server.
std::vector<ArchiveEntry> llamacpp_release_entries();
std::vector<ArchiveEntry> ollama_release_entries();

// The bytes of an archive written by `write` from `entries`.
std::string archive_bytes(void (*write)(const std::filesystem::path&,
                                        const std::vector<ArchiveEntry>&),
                          const std::vector<ArchiveEntry>& entries);

// GitHub's release listing of llama.cpp and Ollama's fixed download, on loopback.
class RuntimeReleases {
public:
    RuntimeReleases();

    // The listing holds a draft, a pre-release and then `tag` with its Ubuntu Vulkan archive.
    void publish_llamacpp(const std::string& tag, std::string archive,
                          AssetDelivery delivery = AssetDelivery::Whole);
    void publish_ollama(std::string archive, AssetDelivery delivery = AssetDelivery::Whole);

    std::string api_url() const { return github_.api_url(); }
    std::string web_url() const { return github_.web_url(); }
    std::vector<std::string> requested_paths() const { return github_.requested_paths(); }

private:
    FakeGithubReleases github_;
};

} // namespace tarn::testing
