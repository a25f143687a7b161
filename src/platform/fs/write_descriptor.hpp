#pragma once

#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::fs {

// Writes every byte to an open descriptor, going on after short writes and interruptions; the
// error is the system's message.
Status write_descriptor(int fd, std::string_view bytes);

} // namespace tarn::platform::fs
