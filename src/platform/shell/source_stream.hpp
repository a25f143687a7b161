#pragma once

#include <gio/gio.h>

#include <memory>

#include "platform/shell/stream_urls.hpp"

namespace tarn::platform::shell {

// A GInputStream that reads `source` as its reader asks: each asynchronous read waits for the
// source's next bytes, so a reader that stops reading stops the source. Cancelling a read fails
// it at once; closing or dropping the stream before the end abandons the source. Only
// asynchronous reads are supported.
GInputStream* source_input_stream(std::unique_ptr<ByteSource> source);

} // namespace tarn::platform::shell
