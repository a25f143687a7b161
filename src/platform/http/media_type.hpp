#pragma once

#include <string>
#include <string_view>

namespace tarn::platform::http {

// The media type of a Content-Type value: lower case, its parameters and the white space around
// it left out ("Text/Event-Stream ; charset=utf-8" is "text/event-stream").
std::string media_type(std::string_view content_type);

} // namespace tarn::platform::http
