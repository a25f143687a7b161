#include "runtime_releases.hpp"

#include <fmt/format.h>

#include "files.hpp"
#include "platform/json/json.hpp"
#include "runtime_stand_ins.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

std::vector<ArchiveEntry> llamacpp_release_entries() {
    return {{"build/bin", ArchiveEntry::Kind::Directory, "", "", 0755},
            {"build/bin/llama-server", ArchiveEntry::Kind::File,
             stand_in_bytes(llama_server_stand_in()), "", 0755},
            {"build/bin/libggml-base.so", ArchiveEntry::Kind::File, "library", "", 0644}};
}

std::vector<ArchiveEntry> ollama_release_entries() {
    return {{"bin/ollama", ArchiveEntry::Kind::File, stand_in_bytes(ollama_stand_in()), "", 0755},
            {"lib/ollama/llama-server", ArchiveEntry::Kind::File, "runner", "", 0755},
            {"lib/ollama/libggml-base.so", ArchiveEntry::Kind::File, "library", "", 0644}};
}

std::string archive_bytes(void (*write)(const std::filesystem::path&,
                                        const std::vector<ArchiveEntry>&),
                          const std::vector<ArchiveEntry>& entries) {
    TempDir folder;
    write(folder / "archive", entries);
    return read_file(folder / "archive");
}

RuntimeReleases::RuntimeReleases() {
    github_.answer_path("/repos/ggml-org/llama.cpp/releases", "[]");
}

void RuntimeReleases::publish_llamacpp(const std::string& tag, std::string archive,
                                       AssetDelivery delivery) {
    const std::string name = fmt::format("llama-{}-bin-ubuntu-vulkan-x64.tar.gz", tag);
    const std::string path = "/files/" + name;
    const Json asset{{"name", name}, {"browser_download_url", github_.web_url() + path}};
    const Json listing = Json::array({
        {{"tag_name", "b9999"}, {"draft", true}, {"prerelease", false}, {"assets", {asset}}},
        {{"tag_name", "b9998"}, {"draft", false}, {"prerelease", true}, {"assets", {asset}}},
        {{"tag_name", "v1.0"}, {"draft", false}, {"prerelease", false}, {"assets", {asset}}},
        {{"tag_name", tag}, {"draft", false}, {"prerelease", false}, {"assets", {asset}}},
    });
    github_.answer_path("/repos/ggml-org/llama.cpp/releases", listing.dump());
    github_.host_file(path, {name, std::move(archive), delivery});
}

void RuntimeReleases::publish_ollama(std::string archive, AssetDelivery delivery) {
    github_.host_file("/ollama/ollama/releases/latest/download/ollama-linux-amd64.tar.zst",
                      {"ollama-linux-amd64.tar.zst", std::move(archive), delivery});
}

} // namespace tarn::testing
