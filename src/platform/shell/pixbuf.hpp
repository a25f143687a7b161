#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>

#include "platform/result.hpp"
#include "platform/shell/gobject_ptr.hpp"

namespace tarn::platform::shell {

// Decodes a PNG held in memory; the error is the decoder's message.
Result<GObjectPtr<GdkPixbuf>> decode_png(std::span<const std::uint8_t> png);

}  // namespace tarn::platform::shell
