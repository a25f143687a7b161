#include "local_ai/local_ai_home.hpp"

#include <fmt/format.h>

#include "local_ai/managed_service_info.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/process.hpp"
#include "support/files.hpp"
#include "support/runtime_stand_ins.hpp"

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

std::function<void(const Json&)> ProgressRecorder::sink() {
    return [this](const Json& payload) {
        std::lock_guard lock(mutex_);
        events_.push_back(payload);
    };
}

std::vector<Json> ProgressRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

LocalAiHome::LocalAiHome()
    : env_{{"HOME", home_.path().string()},
           {"VESKTARN_GITHUB_API_URL", releases_.api_url()},
           {"VESKTARN_GITHUB_URL", releases_.web_url()}} {}

LocalAiHome::~LocalAiHome() {
    for (const auto kind :
         {local_ai::LocalAIProviderType::Ollama, local_ai::LocalAIProviderType::Llamacpp}) {
        const auto executable = local_ai::managed_binary_path_for_provider(kind);
        (void)run(local_ai::terminate_provider_managed_processes(harness_.app().runtime(), kind,
                                                                 executable));
    }
}

std::optional<int> LocalAiHome::recorded_pid(const std::string& file) const {
    const auto path = state() / "local-ai" / "pids" / file;
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return std::stoi(read_file(path));
}

} // namespace tarn::testing
