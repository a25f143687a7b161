/*
 * Brings file content from the user into memory, either by reading a chosen path or by decoding
 * base64 text. Both ways return the bytes in a std::string, which may hold zero bytes.
 */
#include "attachments/caller_files.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "attachments/messages.hpp"
#include "attachments/naming.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::attachments {

Result<CallerFile> read_chosen_file(std::string_view path, std::size_t max_bytes,
                                    std::string_view no_name, std::string_view read_failure) {
    // The name is settled before any disk access, so a path without one fails without a read.
    auto name = chosen_file_name(path);
    if (!name) {
        return fail(std::string(no_name));
    }
    auto bytes = platform::fs::read_file(std::filesystem::path(std::string(path)), max_bytes);
    if (!bytes) {
        // The pattern arrives as an argument, so fmt::runtime is needed to bypass the compile-time
        // format check.
        return fail(fmt::format(fmt::runtime(read_failure), bytes.error()));
    }
    return CallerFile{std::move(*name), std::move(*bytes)};
}

Result<std::string> decode_caller_base64(std::string_view data) {
    auto bytes =
        platform::encoding::decode_base64_strict(platform::text::trim_unicode_whitespace(data));
    if (!bytes) {
        return fail(std::string(kCannotAttach));
    }
    return std::move(*bytes);
}

} // namespace tarn::attachments
