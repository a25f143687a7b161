/*
 * Unpacks a runtime archive under fixed limits and then searches the unpacked tree for a server
 * binary by file name. Extraction failures become texts that depend on the format and on the stage
 * reached. Both finders share one depth-limited walk and differ in their error text and in whether
 * they answer the file or its folder.
 */
#include "local_ai/archive.hpp"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

namespace {

namespace fs = std::filesystem;

// Far above any runtime release (Ollama's unpacks to under 4 GiB from a third of that), low
// enough that a crafted archive cannot fill the disk.
constexpr platform::archive::ExtractLimits kRuntimeLimits{
    .total_bytes = 8ull << 30,
    .entries = 20'000,
    .ratio = 50,
};

// Counted in path levels below the root: a/b/c/d/e/server is at level 6 and is still found.
constexpr int kMaxDepth = 6;

const char* format_name(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::Zip:
        return "zip";
    case ArchiveFormat::TarGz:
        return "tar.gz";
    case ArchiveFormat::TarZst:
        break;
    }
    return "tar.zst";
}

// An unreadable root or a failed step sets `error` and ends the walk, which then counts as not
// found. Directory order is unspecified, so with several matches the one returned is not fixed.
std::optional<fs::path> find_regular_file(const fs::path& root, std::string_view name) {
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code kind;
        // Must come first, because is_directory and is_regular_file follow links and would report
        // the target's kind.
        if (walk->is_symlink(kind)) {
            continue;
        }
        if (walk->is_directory(kind)) {
            // depth() is 0 for entries directly in the root, so a folder at depth 5 is seen but
            // not entered.
            if (walk.depth() + 1 >= kMaxDepth) {
                walk.disable_recursion_pending();
            }
            continue;
        }
        if (walk->is_regular_file(kind) &&
            platform::text::replace_invalid_utf8(walk->path().filename().string()) == name) {
            return walk->path();
        }
    }
    return std::nullopt;
}

} // namespace

Status extract_runtime_archive(const fs::path& archive, const fs::path& destination,
                               ArchiveFormat format) {
    auto extracted =
        platform::archive::extract_archive(archive, destination, format, kRuntimeLimits);
    if (extracted) {
        return {};
    }
    // Tells an archive that could not be opened from one that failed while unpacking; zip has its
    // own pair of messages.
    const bool opening = extracted.error().stage == platform::archive::ExtractFailure::Stage::Open;
    if (format == ArchiveFormat::Zip) {
        return fail(fmt::format("{}: {}",
                                opening ? "Failed to read zip archive" : "Failed to read zip entry",
                                extracted.error().cause));
    }
    return fail(fmt::format("Failed to {} {} archive: {}", opening ? "open" : "extract",
                            format_name(format), extracted.error().cause));
}

Result<fs::path> find_ollama_binary(const fs::path& root, std::string_view name) {
    if (auto found = find_regular_file(root, name)) {
        return *found;
    }
    return fail(fmt::format("Could not find {} in extracted archive", name));
}

Result<fs::path> find_llamacpp_binary_dir(const fs::path& root, std::string_view name) {
    auto found = find_regular_file(root, name);
    if (!found) {
        return fail(fmt::format("Could not find {} in downloaded local AI archive.", name));
    }
    if (!found->has_parent_path()) {
        return fail("Local AI archive has an invalid layout.");
    }
    return found->parent_path();
}

} // namespace tarn::local_ai
