#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "attachments/records.hpp"
#include "commands/registry.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::attachments {

using Preparer = std::function<Result<PreparedAttachment>(
    const platform::shell::AppPaths&, std::string_view name, std::optional<std::string> mime_type,
    const std::optional<std::string>& source, std::string bytes)>;

// One kind's preparation, which its `_from_path`, `_from_base64` and `_from_bytes` commands all
// end in.
struct Preparation {
    Preparer prepare;
    std::size_t max_bytes; // read from a path: one byte more, to tell a larger file
    std::string_view no_name;
    std::string_view read_failure;
};

commands::AsyncCommand prepare_from_path(std::shared_ptr<const Preparation> kind);
commands::AsyncCommand prepare_from_base64(std::shared_ptr<const Preparation> kind);
commands::AsyncCommand prepare_from_bytes(std::shared_ptr<const Preparation> kind);

} // namespace tarn::attachments
