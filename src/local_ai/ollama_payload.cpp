/*
 * Installs, recognises and removes the Ollama runtime inside a folder it shares with other data.
 * Installing moves the unpacked entries in one by one and then records their names in a manifest;
 * removal works from that manifest and from a built-in list of names. One name check guards the
 * manifest both when it is read and when it is written, so a listed name can be joined to the
 * folder and deleted without reaching the preserved entries.
 */
#include "local_ai/ollama_payload.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "local_ai/file_ops.hpp"
#include "local_ai/log.hpp"
#include "local_ai/paths.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestName = ".ollama-runtime-payload.json";

// A path that cannot be examined counts as absent, and so does a link whose target is gone, since
// exists follows links.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

std::vector<fs::path> ollama_llama_server_candidates(const fs::path& folder) {
    return {folder / "llama-server",
            folder / "lib" / "ollama" / "llama-server",
            folder / "build" / "lib" / "ollama" / "llama-server",
            folder / "dist" / "darwin-arm64" / "lib" / "ollama" / "llama-server",
            folder / "dist" / "darwin_arm64" / "lib" / "ollama" / "llama-server",
            folder / "dist" / "darwin" / "llama-server"};
}

bool has_ollama_runtime_files(const fs::path& folder) {
    if (!present(folder / "ollama")) {
        return false;
    }
    const auto candidates = ollama_llama_server_candidates(folder);
    return std::any_of(candidates.begin(), candidates.end(), present);
}

bool has_ollama_runtime_installed() {
    return has_ollama_runtime_files(get_local_ai_dir());
}

// Mlx is answered false without a look at the disk. Llamacpp leaves the switch, so the last line
// also answers for a value outside the three cases.
bool is_provider_binary_installed(LocalAIProviderType kind) {
    switch (kind) {
    case LocalAIProviderType::Ollama:
        return has_ollama_runtime_installed();
    case LocalAIProviderType::Mlx:
        return false;
    case LocalAIProviderType::Llamacpp:
        break;
    }
    return has_llamacpp_binary_installed();
}

bool should_preserve_ollama_install_entry(std::string_view name) {
    constexpr std::array<std::string_view, 5> kPreserved{"mlx", "pids", "models", "llama-cpp",
                                                         "runtime-settings.json"};
    return std::find(kPreserved.begin(), kPreserved.end(), name) != kPreserved.end();
}

// Accepts a single path component. An empty name or "." would make the join below mean the whole
// folder, and ".." or a separator would lead out of it or deeper. So "lib" passes, while "../lib",
// "lib/ollama" and "models" do not.
bool is_safe_ollama_payload_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name != kManifestName &&
           name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           !should_preserve_ollama_install_entry(name);
}

Result<std::vector<std::string>> read_ollama_payload_manifest(const fs::path& folder) {
    const fs::path manifest = folder / kManifestName;
    auto text = platform::fs::read_file_if_exists(manifest);
    if (!text) {
        return fail(fmt::format("Failed to read Ollama runtime manifest {}: {}", manifest.string(),
                                text.error()));
    }
    std::vector<std::string> names;
    // No manifest is a normal state, such as before the first install, and gives an empty list,
    // not an error.
    if (!*text) {
        return names;
    }
    auto parsed = json::parse_strict(**text);
    // A document of another type is turned into a failure here so that it shares the error text of
    // a parse failure.
    if (parsed && !parsed->is_array()) {
        parsed = fail(std::string("expected an array of names"));
    }
    if (!parsed) {
        return fail(fmt::format("Failed to parse Ollama runtime manifest {}: {}", manifest.string(),
                                parsed.error()));
    }
    for (const auto& name : *parsed) {
        // A wrong type rejects the whole manifest, while an unfit name is merely skipped: ["lib",
        // 3] is an error, ["lib", "models"] gives "lib".
        if (!name.is_string()) {
            return fail(fmt::format("Failed to parse Ollama runtime manifest {}: {}",
                                    manifest.string(), "expected an array of names"));
        }
        if (is_safe_ollama_payload_entry_name(name.get<std::string>())) {
            names.push_back(name.get<std::string>());
        }
    }
    return names;
}

// Removal deletes what matches here without asking the preserved list again, so no name or prefix
// added may match a preserved entry. The prefix "mlx_metal_" leaves the folder "mlx" alone; a
// shorter "mlx" would not. "libggml-base.so" matches by prefix and "ollama-icon.png" by the last
// rule, but "ollama.txt" matches nothing.
bool is_known_ollama_runtime_entry(std::string_view name) {
    constexpr std::array<std::string_view, 12> kNames{
        "bin",       "lib",          "dist",           "build",
        "ollama",    "llama-server", "llama-quantize", "llama-quantize.exe",
        "icon.icns", "libmlx.dylib", "libmlxc.dylib",  "mlx.metallib"};
    constexpr std::array<std::string_view, 4> kPrefixes{"libggml", "libllama", "libmtmd",
                                                        "mlx_metal_"};
    if (std::find(kNames.begin(), kNames.end(), name) != kNames.end()) {
        return true;
    }
    for (const auto prefix : kPrefixes) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return name.starts_with("ollama") && name.ends_with(".png");
}

Status remove_ollama_runtime_files() {
    const fs::path install_dir = get_local_ai_dir();
    if (!present(install_dir)) {
        return {};
    }
    // An unreadable manifest is no reason to stop, because the known names further down still find
    // the runtime's entries.
    if (auto names = read_ollama_payload_manifest(install_dir); !names) {
        log_local_ai_warn(names.error());
    } else {
        for (const auto& name : *names) {
            // A failed removal returns before the manifest is deleted, so a second attempt still
            // has the full list.
            TARN_CHECK(remove_path_if_exists(install_dir / name));
        }
    }
    std::error_code error;
    fs::remove(install_dir / kManifestName, error);
    // Paths are gathered first and removed after the walk, since deleting entries while a
    // directory is being read makes it unspecified which ones the iterator still reports. A walk
    // that breaks off returns before any of them is removed.
    std::vector<fs::path> known;
    for (fs::directory_iterator walk(install_dir, error);
         !error && walk != fs::directory_iterator(); walk.increment(error)) {
        const std::string name =
            platform::text::replace_invalid_utf8(walk->path().filename().string());
        if (is_known_ollama_runtime_entry(name)) {
            known.push_back(walk->path());
        }
    }
    if (error) {
        return fail(fmt::format("Failed to read Ollama install directory: {}", error.message()));
    }
    for (const auto& entry : known) {
        TARN_CHECK(remove_path_if_exists(entry));
    }
    return {};
}

Status install_ollama_runtime_payload(const fs::path& unpacked, const fs::path& install_dir) {
    std::error_code error;
    // The listing is completed before anything moves, because the moves below take entries out of
    // the folder being walked.
    std::vector<fs::path> entries;
    for (fs::directory_iterator walk(unpacked, error); !error && walk != fs::directory_iterator();
         walk.increment(error)) {
        entries.push_back(walk->path());
    }
    if (error) {
        return fail(fmt::format("Failed to read extracted Ollama runtime: {}", error.message()));
    }
    auto names = read_ollama_payload_manifest(install_dir);
    if (!names) {
        log_local_ai_warn(names.error());
        names = std::vector<std::string>{};
    }
    for (const auto& entry : entries) {
        const std::string name = platform::text::replace_invalid_utf8(entry.filename().string());
        if (should_preserve_ollama_install_entry(name)) {
            continue;
        }
        names->push_back(name);
        // symlink_status does not follow links, so a link to a directory is replaced as a file and
        // not treated as the directory it points to.
        const auto status = fs::symlink_status(entry, error);
        if (error) {
            return fail(fmt::format("Failed to inspect Ollama runtime file: {}", error.message()));
        }
        const fs::path target = install_dir / entry.filename();
        TARN_CHECK(fs::is_directory(status) ? replace_directory_with_backup(entry, target)
                                            : replace_file_with_backup(entry, target));
    }
    // Earlier names stay listed, so entries a newer payload no longer brings can still be removed.
    // Sorting must precede unique, which drops only neighbouring duplicates: "lib", "ollama" from
    // before plus "ollama", "bin" now gives "bin", "lib", "ollama".
    std::vector<std::string> listed;
    std::copy_if(names->begin(), names->end(), std::back_inserter(listed),
                 [](const std::string& name) { return is_safe_ollama_payload_entry_name(name); });
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    const std::string manifest = Json(listed).dump(2);
    if (auto written = platform::fs::write_file_atomic(install_dir / kManifestName, manifest);
        !written) {
        return fail(fmt::format("Failed to write Ollama runtime manifest in {}: {}",
                                install_dir.string(), written.error()));
    }
    return {};
}

} // namespace tarn::local_ai
