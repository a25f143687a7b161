/*
 * Reads a workspace file as text for editing, refusing it by size first and by encoding second.
 */
#include "workspace/files/text_file.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::workspace::files {

std::string too_large_to_edit(std::size_t max_bytes) {
    return fmt::format(
        "File is too large to edit: it is over {} bytes. Change it from the shell instead.",
        max_bytes);
}

Result<std::string> read_text_file(const WorkspaceFile& file, std::size_t max_bytes) {
    // One byte past the limit is asked for: with a limit of 10, an 11-byte result proves the file
    // too large, while 10 bytes pass.
    auto bytes = read_beneath(file, max_bytes + 1);
    if (!bytes) {
        return fail(fmt::format("Error reading file: {}", bytes.error()));
    }
    if (bytes->size() > max_bytes) {
        return fail(too_large_to_edit(max_bytes));
    }
    if (!platform::text::is_valid_utf8(*bytes)) {
        return fail("Error reading file: stream did not contain valid UTF-8");
    }
    return std::move(*bytes);
}

} // namespace tarn::workspace::files
