#include "workspace/files/text_file.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::workspace::files {

Result<std::string> read_text_file(const WorkspaceFile& file) {
    auto bytes = read_beneath(file);
    if (!bytes) {
        return fail(fmt::format("Error reading file: {}", bytes.error()));
    }
    if (!platform::text::is_valid_utf8(*bytes)) {
        return fail("Error reading file: stream did not contain valid UTF-8");
    }
    return std::move(*bytes);
}

} // namespace tarn::workspace::files
