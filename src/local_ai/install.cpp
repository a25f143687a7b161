/*
 * Installs the Ollama or llama.cpp runtime into the local AI folder and returns the path of its
 * binary. Both installs follow the same path: return early if installed, download into a temporary
 * folder, extract, stage, stop a running service, then move the staged files into place. Staging
 * comes before stopping, so a failed download or an unusable archive leaves the running service
 * and its files alone. The temporary folder lives as long as the install coroutine and goes with
 * it on each return.
 */
#include "local_ai/install.hpp"

#include <system_error>

#include <fmt/format.h>

#include "local_ai/archive.hpp"
#include "local_ai/file_ops.hpp"
#include "local_ai/llamacpp_release.hpp"
#include "local_ai/llamacpp_runtime.hpp"
#include "local_ai/ollama_payload.hpp"
#include "local_ai/ollama_runtime.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/process.hpp"
#include "local_ai/progress.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "product/endpoints.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::runtime::Runtime;

constexpr const char* kOllamaRelease =
    "/ollama/ollama/releases/latest/download/ollama-linux-amd64.tar.zst";

std::string shown(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.string());
}

// A fresh folder in the system's temporary folder with "extract" inside; removed with
// everything in it when the install ends, whatever its outcome.
class TemporaryRoot {
public:
    // The object exists before its folders do, so if creating them fails halfway, the destructor
    // removes what was made. The UUID gives each install its own folder.
    static Result<TemporaryRoot> create(std::string_view prefix) {
        TemporaryRoot root(fs::temp_directory_path() /
                           fmt::format("{}{}", prefix, platform::random::new_uuid_v4()));
        std::error_code error;
        // Creates the root as the parent of "extract". "stage" is left to the copy that fills it.
        fs::create_directories(root.extract(), error);
        if (error) {
            return fail(fmt::format("Failed to create temporary directory: {}", error.message()));
        }
        return root;
    }
    // Emptying the other path leaves one owner. Otherwise the destructor of the moved-from object
    // would delete the folder while it is still in use.
    TemporaryRoot(TemporaryRoot&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TemporaryRoot& operator=(TemporaryRoot&&) = delete;
    ~TemporaryRoot() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }

    const fs::path& path() const { return path_; }
    fs::path extract() const { return path_ / "extract"; }
    fs::path stage() const { return path_ / "stage"; }

private:
    explicit TemporaryRoot(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Copies the whole extracted tree and makes sure the binary also lies at its top:
// "extract/bin/ollama" is staged as "stage/bin/ollama" and copied again to "stage/ollama".
Status stage_ollama(const TemporaryRoot& root) {
    TARN_TRY(binary, find_ollama_binary(root.extract(), "ollama"));
    TARN_CHECK(copy_directory_recursive(root.extract(), root.stage()));
    const fs::path relative = binary.lexically_relative(root.extract());
    if (relative.empty()) {
        return fail(fmt::format("Failed to stage Ollama runtime: {}", shown(binary)));
    }
    const fs::path staged = root.stage() / relative;
    const fs::path target = root.stage() / "ollama";
    // The paths are equal when the archive already has the binary at its top; copying a file onto
    // itself would be an error.
    if (staged != target) {
        std::error_code error;
        fs::copy_file(staged, target, fs::copy_options::overwrite_existing, error);
        if (error) {
            return fail(fmt::format("Failed to stage Ollama binary from {} to {}: {}",
                                    shown(staged), shown(target), error.message()));
        }
    }
    TARN_CHECK(set_executable_if_unix(target));
    // Checked on the staged copy, so an incomplete download is refused before the installed
    // runtime is touched.
    if (!has_ollama_runtime_files(root.stage())) {
        return fail("Downloaded Ollama runtime is missing required files.");
    }
    return {};
}

asio::awaitable<Result<std::string>> install_ollama(Runtime& runtime, const ProgressScope& scope,
                                                    bool force) {
    const fs::path local_ai = get_local_ai_dir();
    const fs::path binary = get_ollama_binary_path();
    std::error_code error;
    fs::create_directories(local_ai, error);
    if (error) {
        co_return fail(fmt::format("Failed to create directory: {}", error.message()));
    }
    // Asks for the runtime as a whole, not just the binary, so an incomplete installation is
    // downloaded again even without `force`.
    if (has_ollama_runtime_installed() && !force) {
        co_return shown(binary);
    }
    emit_progress(scope, "download", "Downloading Local AI...", 0.0);
    TARN_CO_TRY(root, TemporaryRoot::create("vesk-tarn-ollama-"));
    const fs::path archive = root.path() / "ollama-download.tar.zst";
    std::string url = product::endpoint_url(product::kGithubWeb) + kOllamaRelease;
    std::string label = "Downloading Local AI";
    TARN_CO_CHECK(
        co_await download_archive_with_progress(runtime, scope, url, archive, label, 0.0, 0.5));
    emit_progress(scope, "extract", "Extracting...", 0.5);
    TARN_CO_CHECK(extract_runtime_archive(archive, root.extract(), ArchiveFormat::TarZst));
    TARN_CO_CHECK(stage_ollama(root));
    // An incomplete earlier installation may still have a running binary, so its presence is
    // enough for the check. If the service cannot be stopped, the install ends before its files
    // are replaced.
    if (force || present(binary)) {
        const auto kind = LocalAIProviderType::Ollama;
        if (co_await is_provider_managed_process_running(runtime, kind, binary)) {
            TARN_CO_CHECK(co_await stop_ollama_service(runtime));
        }
    }
    TARN_CO_CHECK(install_ollama_runtime_payload(root.stage(), local_ai));
    (void)set_executable_if_unix(binary);
    // Setting the modes is a best effort and its errors are dropped; the check after the loop
    // decides whether the install succeeded.
    for (const auto& candidate : ollama_llama_server_candidates(local_ai)) {
        if (present(candidate)) {
            (void)set_executable_if_unix(candidate);
        }
    }
    if (!has_ollama_runtime_installed()) {
        co_return fail("Ollama runtime installation is incomplete.");
    }
    emit_progress(scope, "install", "Local AI installed", 1.0);
    co_return shown(binary);
}

// Stages only the folder found for "llama-server", not the whole archive, and gives the server the
// name under which the installed binary is looked up.
Status stage_llamacpp(const TemporaryRoot& root) {
    TARN_TRY(folder, find_llamacpp_binary_dir(root.extract(), "llama-server"));
    TARN_CHECK(copy_directory_recursive(folder, root.stage()));
    const fs::path server = root.stage() / "llama-server";
    const fs::path binary = root.stage() / "vesk-tarn-ai-cpp";
    if (present(server)) {
        std::error_code error;
        fs::rename(server, binary, error);
        if (error) {
            return fail(fmt::format("Failed to finalize local AI binary: {}", error.message()));
        }
    }
    // Also covers an archive that already uses the final name: the rename is then skipped and this
    // check passes.
    if (!present(binary)) {
        return fail("Could not find vesk-tarn-ai-cpp after installing local AI.");
    }
    return set_executable_if_unix(binary);
}

asio::awaitable<Result<std::string>> install_llamacpp(Runtime& runtime, const ProgressScope& scope,
                                                      bool force) {
    const fs::path binary = get_llamacpp_binary_path();
    // The binary alone counts as installed here; its neighbours are not checked as they are for
    // Ollama.
    if (present(binary) && !force) {
        co_return shown(binary);
    }
    std::error_code error;
    fs::create_directories(get_local_ai_dir(), error);
    if (error) {
        co_return fail(fmt::format("Failed to create local setup directory: {}", error.message()));
    }
    emit_progress(scope, "download", "Preparing local AI...", 0.0);
    // The release is looked up and its archive chosen before the temporary folder is made, so a
    // failure in either creates no such folder.
    TARN_CO_TRY(release, co_await fetch_latest_llamacpp_release(runtime));
    TARN_CO_TRY(spec, llamacpp_archive_spec(release));
    TARN_CO_TRY(root, TemporaryRoot::create("vesk-tarn-llamacpp-"));
    const fs::path archive = root.path() / spec.archive_name;
    emit_progress(scope, "download", "Downloading local AI...", 0.05);
    std::string label = "Downloading local AI";
    TARN_CO_CHECK(co_await download_archive_with_progress(runtime, scope, spec.download_url,
                                                          archive, label, 0.05, 0.55));
    emit_progress(scope, "extract", "Unpacking local AI...", 0.6);
    TARN_CO_CHECK(extract_runtime_archive(archive, root.extract(), spec.archive_format));
    TARN_CO_CHECK(stage_llamacpp(root));
    const auto kind = LocalAIProviderType::Llamacpp;
    // Without `force` the binary was absent at the start, or the early return would have been
    // taken, so only a forced install looks for a running process.
    if (force && co_await is_provider_managed_process_running(runtime, kind, binary)) {
        TARN_CO_CHECK(co_await stop_llamacpp_service(runtime));
    }
    // The whole folder is swapped, so files of the old release do not mix with the new ones. If
    // the move fails, the old folder is put back.
    TARN_CO_CHECK(replace_directory_with_backup(root.stage(), get_llamacpp_dir()));
    (void)set_executable_if_unix(binary);
    emit_progress(scope, "install", "Local AI is ready", 1.0);
    co_return shown(binary);
}

} // namespace

asio::awaitable<Result<std::string>> install_local_ai_runtime_for_provider(Runtime& runtime,
                                                                           ProgressSink progress,
                                                                           LocalAIProviderType kind,
                                                                           bool force_reinstall) {
    // Lives in this coroutine's frame, since both installs take it by reference and use it across
    // their suspensions.
    const ProgressScope scope{std::move(progress), managed_service_info_for_provider(kind).id};
    switch (kind) {
    case LocalAIProviderType::Mlx:
        co_return fail("MLX is only supported on Apple Silicon Macs");
    case LocalAIProviderType::Ollama:
        co_return co_await install_ollama(runtime, scope, force_reinstall);
    // Leaves the switch so that the llama.cpp install is the final return, which gives every path
    // through the coroutine a result.
    case LocalAIProviderType::Llamacpp:
        break;
    }
    co_return co_await install_llamacpp(runtime, scope, force_reinstall);
}

} // namespace tarn::local_ai
