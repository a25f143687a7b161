#pragma once

#include <cstddef>
#include <string>

namespace tarn::platform::shell {

// `bytes` bytes from the secure random source as lowercase hex; ends the process when there is
// no such source.
std::string random_hex(std::size_t bytes);

} // namespace tarn::platform::shell
