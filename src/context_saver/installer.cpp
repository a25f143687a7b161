/*
 * Turns a downloaded archive into an installed program through separate file steps that share no
 * state. The digest found by parse_checksum_entry feeds verify_file_checksum, the unpacked folder
 * feeds find_context_saver_binary, and the path it returns feeds install_binary. The caller keeps
 * that order and stops at the first failure, since no step checks that an earlier one ran.
 */
#include "context_saver/installer.hpp"

#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "platform/archive/extract.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::context_saver::installer {

namespace {

// Bytes hashed per read, so the archive is not loaded whole for the check.
constexpr std::size_t kHashBlock = 8192;
constexpr int kBinarySearchDepth = 6;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The first two white-space separated words of a line; missing ones are empty.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view line) {
    // The second pass goes on from where the first word ended: "ab12  *tool.zip extra" gives
    // "ab12" and "*tool.zip", and the rest is ignored.
    std::array<std::string_view, 2> words;
    for (auto& word : words) {
        while (!line.empty() && is_space(line.front())) {
            line.remove_prefix(1);
        }
        std::size_t length = 0;
        while (length < line.size() && !is_space(line[length])) {
            ++length;
        }
        word = line.substr(0, length);
        line.remove_prefix(length);
    }
    return {words[0], words[1]};
}

} // namespace

// Walks the list line by line, skipping blank lines, and compares the second word with the asset
// name exactly. The digest is returned as written; its length and digits are not checked here.
Result<std::string> parse_checksum_entry(std::string_view checksums, std::string_view asset_name) {
    while (!checksums.empty()) {
        const auto end = checksums.find('\n');
        const std::string_view line = platform::text::trim(checksums.substr(0, end));
        // The last line may lack a newline; the view then becomes empty and the loop ends after
        // this line.
        checksums = end == std::string_view::npos ? std::string_view{} : checksums.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        auto [digest, name] = first_two_words(line);
        // Checksum tools put "*" before the name to mark binary mode, so it is not part of the
        // file name.
        while (name.starts_with('*')) {
            name.remove_prefix(1);
        }
        if (name == asset_name) {
            return std::string(digest);
        }
    }
    return fail(fmt::format("No checksum entry found for {}.", asset_name));
}

Status verify_file_checksum(const std::filesystem::path& file, std::string_view expected) {
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return fail(fmt::format("Failed to open downloaded Context Saver archive: {}",
                                std::generic_category().message(errno)));
    }
    platform::crypto::Sha256 hash;
    std::array<char, kHashBlock> block;
    // The last read usually comes up short and sets the end and fail flags, yet gcount still tells
    // how many bytes arrived. A file of 10000 bytes is hashed as 8192 and then 1808.
    while (input) {
        input.read(block.data(), block.size());
        hash.update(std::string_view(block.data(), static_cast<std::size_t>(input.gcount())));
    }
    // Reaching the end of the file also sets failbit, so only badbit is taken as a read error.
    if (input.bad()) {
        return fail(fmt::format("Failed to verify Context Saver archive: {}",
                                std::generic_category().message(errno)));
    }
    // Lowering the expected digest lets a list written with upper-case hex digits match.
    if (hash.finish_hex() != platform::text::ascii_lower(expected)) {
        return fail("Context Saver download failed checksum verification.");
    }
    return {};
}

// Delegates the unpacking and picks one of four message prefixes from the archive kind and from
// whether opening or a later stage failed.
Status extract_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& destination, bool is_tar_gz) {
    auto extracted = platform::archive::extract_archive(archive, destination, kPackageLimits);
    if (extracted) {
        return {};
    }
    const bool opening = extracted.error().stage == platform::archive::ExtractFailure::Stage::Open;
    const std::string_view what =
        is_tar_gz ? (opening ? "Failed to open tar.gz archive" : "Failed to extract tar.gz archive")
                  : (opening ? "Failed to open zip archive" : "Failed to read zip entry");
    return fail(fmt::format("{}: {}", what, extracted.error().cause));
}

// Returns whichever match the walk meets first; directory order is unspecified, so two matches
// have no fixed winner. An error that ends the walk gives the same "Could not find" message.
Result<std::filesystem::path> find_context_saver_binary(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(
        dir, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator();
         walk.increment(error)) {
        // Kept apart from the walk's own error, so one entry whose type can't be read is passed
        // over and the walk goes on.
        std::error_code kind_error;
        const auto kind = walk->symlink_status(kind_error).type();
        // Entries directly in dir have depth 0. A directory at depth 5 gives 5 + 1 >= 6 and is not
        // entered, so files are looked at down to depth 5, the sixth level.
        if (kind == std::filesystem::file_type::directory &&
            walk.depth() + 1 >= kBinarySearchDepth) {
            walk.disable_recursion_pending();
        }
        if (!kind_error && kind == std::filesystem::file_type::regular &&
            walk->path().filename() == "rtk") {
            return walk->path();
        }
    }
    return fail("Could not find rtk in the downloaded Context Saver package.");
}

// Reads the whole source into memory before writing, so a source that can't be read leaves the
// destination untouched.
Status install_binary(const std::filesystem::path& source,
                      const std::filesystem::path& destination) {
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) {
        return fail(
            fmt::format("Failed to prepare Context Saver destination: {}", error.message()));
    }
    auto folder = platform::fs::open_root(destination.parent_path());
    if (!folder) {
        return fail(fmt::format("Failed to prepare Context Saver destination: {}",
                                folder.error().message()));
    }
    auto content = platform::fs::read_file(source);
    if (!content) {
        return fail(fmt::format("Failed to install Context Saver: {}", content.error()));
    }
    // The name is resolved against the opened folder rather than through the full path again.
    auto written =
        platform::fs::write_file_atomic_at(folder->get(), destination.filename(), *content, 0755);
    if (!written) {
        return fail(fmt::format("Failed to install Context Saver: {}", written.error()));
    }
    return {};
}

} // namespace tarn::context_saver::installer
