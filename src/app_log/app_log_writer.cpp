/*
 * Passes each block of log bytes to the application log first and to standard error second, and
 * only the second decides the result.
 */
#include "app_log/app_log_writer.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarn::app_log {

AppLogWriter::AppLogWriter(std::shared_ptr<AppLogState> state) : state_(std::move(state)) {}

Result<std::size_t> AppLogWriter::write(std::string_view bytes) {
    if (auto written = state_->write_bytes(bytes); !written) {
        // Printed directly, because a logger record about the failure would come back into this
        // method.
        fmt::print(stderr, "app log write error: {}\n", written.error());
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stderr) != bytes.size()) {
        return fail(std::strerror(errno));
    }
    return bytes.size();
}

Status AppLogWriter::flush() {
    if (std::fflush(stderr) != 0) {
        return fail(std::strerror(errno));
    }
    return {};
}

} // namespace tarn::app_log
