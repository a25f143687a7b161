#pragma once

#include "platform/log/record.hpp"

#include <string>

namespace tarn::app_log {

// One logger record as a JSON line (keys ascending, line feed included); never fails, ill-formed
// UTF-8 in the texts is replaced.
std::string format_record_line(const platform::log::LogRecord& record);

} // namespace tarn::app_log
