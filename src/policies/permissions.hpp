#pragma once

#include <string_view>

// The built-in guard against paths to credentials and keys.
namespace tarn::policies {

// True when the path text, ignoring case, names one of the built-in sensitive files or folders
// anywhere in it (so `/srv/app/.envrc` and `/x/Server.KEY` count).
bool is_path_blocked(std::string_view path);

// The same for a text already lower-cased with to_unicode_lower (ill-formed bytes replaced).
bool is_lowered_path_blocked(std::string_view lowered);

} // namespace tarn::policies
