/*
 * Collects the files of a skill folder for display, with limits on how many are listed and how
 * much text is carried. A sorted walk feeds one callback, which skips folders, lists links by name
 * and loads readable text until the shared budget runs out. Because the walk order is fixed, the
 * same folder gives the same selection each time.
 */
#include "skills/catalog/detail_files.hpp"
#include "platform/try.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/sorted_walk.hpp"
#include "skills/catalog/tree_hash.hpp"

namespace tarn::skills::catalog {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFiles = 80;
constexpr std::uint64_t kMaxFileBytes = 128'000;
constexpr std::size_t kTextBudget = 120'000;

// The first `count` code points of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        // Bytes of the form 10xxxxxx continue a character, so the cut falls between characters.
        // With "aéb" (61 C3 A9 62) and a count of 2, at stops at 3 and "aé" is returned.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return text.substr(0, at);
}

} // namespace

Result<DetailFiles> collect_detail_files(const fs::path& folder) {
    DetailFiles detail;
    std::size_t budget_used = 0;
    TARN_CHECK(walk_sorted(
        folder, "Failed to read skill files: ",
        [&](const fs::path& path, fs::file_type type) -> Result<WalkStep> {
            if (type == fs::file_type::directory) {
                return WalkStep::Continue;
            }
            // Checked after the folder test, so folders do not use up places. Exactly 80 files
            // leave truncated alone; a further entry that is no folder sets it and ends the walk.
            if (detail.files.size() >= kMaxFiles) {
                detail.truncated = true;
                return WalkStep::Stop;
            }
            const auto key = relative_path_text(path, folder);
            if (type == fs::file_type::symlink) {
                detail.files.push_back({key, "symlink", std::nullopt, std::nullopt, false});
                return WalkStep::Continue;
            }
            if (type != fs::file_type::regular) {
                return WalkStep::Continue;
            }
            std::error_code error;
            const auto size = fs::file_size(path, error);
            if (error) {
                return fail(fmt::format("Failed to inspect '{}': {}", key, error.message()));
            }
            // Such a file is listed with its size but not opened. The budget test also keeps the
            // subtraction below from wrapping around.
            if (size > kMaxFileBytes || budget_used >= kTextBudget) {
                detail.files.push_back({key, "binary", size, std::nullopt, true});
                detail.truncated = true;
                return WalkStep::Continue;
            }
            auto bytes = platform::fs::read_file(path);
            if (!bytes) {
                return fail(fmt::format("Failed to read '{}': {}", key, bytes.error()));
            }
            if (!platform::text::is_valid_utf8(*bytes)) {
                // A file that is not UTF-8 is listed without content, costs no budget and does not
                // mark the detail as truncated.
                detail.files.push_back({key, "binary", size, std::nullopt, false});
                return WalkStep::Continue;
            }
            // With plain ASCII files of 100,000 and 30,000 bytes, the first is kept whole and the
            // second is cut to 20,000 and flagged. Regular files after that are listed without
            // text.
            auto content = first_chars(*bytes, kTextBudget - budget_used);
            budget_used += content.size();
            const bool cut = content.size() < bytes->size();
            detail.truncated = detail.truncated || cut;
            detail.files.push_back({key, "text", size, std::move(content), cut});
            return WalkStep::Continue;
        }));
    return detail;
}

} // namespace tarn::skills::catalog
