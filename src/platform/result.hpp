#pragma once

#include <expected>
#include <string>

namespace tarn {

// The error is the user-facing sentence ("Failed to …: cause").
template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace tarn
