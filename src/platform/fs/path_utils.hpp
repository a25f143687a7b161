#pragma once

#include <string_view>

namespace tarn::platform::fs {

// Lexical containment: reads nothing from disk, resolves no links, folds no case. Repeated and
// trailing slashes and inner "." parts do not count; ".." parts are ordinary names, so callers
// that need resolved paths normalise both sides first. Equal paths count as inside.
bool path_is_inside(std::string_view path, std::string_view root);

}  // namespace tarn::platform::fs
