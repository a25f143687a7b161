#pragma once

#include "platform/http/client.hpp"

namespace tarn::models::downloads {

// Hub transfers: 30 s to connect, no limit on the whole transfer, and a body that brings no byte
// for the stall limit (120 s; VESKTARN_DOWNLOAD_STALL_LIMIT_S in tests) fails, so a dead
// connection ends with a resumable partial file instead of hanging.
platform::http::Request hub_transfer_limits();

} // namespace tarn::models::downloads
