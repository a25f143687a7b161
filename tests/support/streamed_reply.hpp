#pragma once

#include <functional>
#include <string>

#include "platform/shell/stream_urls.hpp"

namespace tarn::testing {

// Hands `done` the reply a page would take from a sink's answer. A text that comes from a source
// is read to its end on a thread of its own, since its writer may still be writing; a text cut at
// a NUL byte is a rejection with the JSON text after it.
void when_read(bool ok, platform::shell::StreamBody body,
               std::function<void(bool ok, std::string json_text)> done);

} // namespace tarn::testing
