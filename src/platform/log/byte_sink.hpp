#pragma once

#include "platform/result.hpp"

#include <cstddef>
#include <string_view>

namespace tarn::platform::log {

// Destination of formatted logger lines once the process logger has been switched.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes the bytes; returns how many were taken.
    virtual Result<std::size_t> write(std::string_view bytes) = 0;
    virtual Status flush() = 0;
};

} // namespace tarn::platform::log
