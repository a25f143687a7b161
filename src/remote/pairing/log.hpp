#pragma once

#include <string_view>

namespace tarn::remote::pairing {

// The process logger's target of every "[trellin]" record.
inline constexpr std::string_view kLogTarget = "vesk_tarn_lib::trellin";

} // namespace tarn::remote::pairing
