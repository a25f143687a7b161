#pragma once

#include "app_log/state.hpp"
#include "platform/log/byte_sink.hpp"

#include <memory>

namespace tarn::app_log {

// Byte sink of the process logger once the application log is up: appends to app.log and
// echoes the same bytes to standard error.
class AppLogWriter final : public platform::log::ByteSink {
public:
    explicit AppLogWriter(std::shared_ptr<AppLogState> state);

    // Always takes every byte; a failed app.log write is reported on standard error as
    // "app log write error: {}". The error is that of standard error.
    Result<std::size_t> write(std::string_view bytes) override;
    Status flush() override;

private:
    std::shared_ptr<AppLogState> state_;
};

} // namespace tarn::app_log
