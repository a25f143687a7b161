#pragma once

#include <string_view>

namespace tarn::platform::http {

// The standard reason phrase of an HTTP status ("Not Found"); empty for codes without one.
std::string_view reason_phrase(long status);

} // namespace tarn::platform::http
