#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/registry.hpp"
#include "attachments/records.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::attachments {

using Preparer = std::function<Result<PreparedAttachment>(
    const platform::shell::AppPaths&, std::string_view name, std::optional<std::string> mime_type,
    const std::optional<std::string>& source, std::string bytes)>;

// One kind's three preparation commands, `<prefix>_from_path`, `_from_base64` and `_from_bytes`,
// which all end in its preparer.
struct PreparationCommands {
    std::string prefix; // "attachment_prepare_text_file"
    Preparer prepare;
    std::size_t max_bytes; // read from a path: one byte more, to tell a larger file
    std::string_view no_name;
    std::string_view read_failure;
};

void add_preparation_commands(command_registry::Registry& registry, PreparationCommands kind);

} // namespace tarn::attachments
