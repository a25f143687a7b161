#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::remote::direct {

// Where an absolute path a linked computer names really is, every link on the way followed; none
// when nothing is there. The page checks this location, never the text it was given.
Result<std::optional<std::string>> real_path(std::string_view path);

} // namespace tarn::remote::direct
