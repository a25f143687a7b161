#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "remote/pairing/records.hpp"

namespace tarn::remote::pairing {

// Asks the service at `base_url` (normalised) for its version record, within 2 seconds, and
// answers it when it names Vesk Trellin. Fails with "Vesk Trellin URL is invalid.", "Vesk
// Trellin was not found." or "Vesk Trellin did not return a valid response.".
boost::asio::awaitable<Result<TrellinVersionInfo>>
detect_trellin_runtime(std::optional<std::string> base_url);

} // namespace tarn::remote::pairing
