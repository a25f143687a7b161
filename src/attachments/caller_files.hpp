#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::attachments {

struct CallerFile {
    std::string name;
    std::string bytes;
};

// The name and bytes of a file the user chose. A path with no usable last component fails with
// `no_name`; a read failure with `read_failure` ("{}" takes the system's text). At most
// `max_bytes` are read: enough to tell that a larger file is over its limit.
Result<CallerFile> read_chosen_file(std::string_view path, std::size_t max_bytes,
                                    std::string_view no_name, std::string_view read_failure);

// Base64 text from the page, trimmed of white space and decoded strictly.
Result<std::string> decode_caller_base64(std::string_view data);

} // namespace tarn::attachments
