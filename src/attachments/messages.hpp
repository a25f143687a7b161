#pragma once

#include <string_view>

namespace tarn::attachments {

// Texts shared by the text and image preparers.
inline constexpr std::string_view kCannotAttach = "This file cannot be attached.";

} // namespace tarn::attachments
