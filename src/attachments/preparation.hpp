#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "attachments/inputs.hpp"
#include "attachments/records.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::attachments {

using Preparer = std::function<Result<PreparedAttachment>(
    const platform::shell::AppPaths&, std::string_view name, std::optional<std::string> mime_type,
    const std::optional<std::string>& source, std::string bytes)>;

// One kind's preparation, which a file from a path, from base64 text or from bytes all end in.
struct Preparation {
    Preparer prepare;
    std::size_t max_bytes; // read from a path: one byte more, to tell a larger file
    std::string_view no_name;
    std::string_view read_failure;
};

// The chosen file at `input.path`, read and prepared as `kind`.
Result<PreparedAttachment> prepare_file_from_path(const Preparation& kind,
                                                  const platform::shell::AppPaths& paths,
                                                  PrepareFileFromPathInput input);

// The file in `input.data`, decoded from base64 and prepared as `kind`.
Result<PreparedAttachment> prepare_file_from_base64(const Preparation& kind,
                                                    const platform::shell::AppPaths& paths,
                                                    PrepareFileFromBase64Input input);

// The file in `input.bytes`, prepared as `kind`.
Result<PreparedAttachment> prepare_file_from_bytes(const Preparation& kind,
                                                   const platform::shell::AppPaths& paths,
                                                   PrepareFileFromBytesInput input);

} // namespace tarn::attachments
