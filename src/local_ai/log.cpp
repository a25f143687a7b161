/*
 * Sends each message to the process log and appends it, stamped with local time, to a log file in
 * the state folder. The file is opened anew for every line, so no handle is shared between callers
 * and a deleted file or folder is created again by the next message.
 */
#include "local_ai/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "local_ai/paths.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/log/logger.hpp"

namespace tarn::local_ai {

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::local_ai_logging";

// "%Y-%m-%d %H:%M:%S" and three digits of milliseconds, in local time.
std::string local_time_stamp() {
    // Read once, so the seconds and the milliseconds belong to the same instant.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part below one second: 1700000000007 ms leaves 7, printed as "007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{}.{:03}", std::string_view(text, length), millis);
}

} // namespace

void write_local_ai_debug_log(std::string_view level, std::string_view message) {
    const auto folder = get_app_state_dir() / "logs";
    std::error_code error;
    // The error is not examined: if the folder is missing, the open below fails and the line is
    // dropped.
    std::filesystem::create_directories(folder, error);
    const std::string line = fmt::format("[{}] [{}] {}\n", local_time_stamp(), level, message);
    platform::fs::UniqueFd file(
        ::open((folder / "local-ai.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (file.valid()) {
        // One write per line, so lines of concurrent callers never interleave.
        (void)!::write(file.get(), line.data(), line.size());
    }
}

void log_local_ai_info(std::string_view message) {
    // The message is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    TARN_LOG_INFO(kLogTarget, "[local-ai] {}", message);
    write_local_ai_debug_log("INFO", message);
}

void log_local_ai_warn(std::string_view message) {
    TARN_LOG_WARN(kLogTarget, "[local-ai] {}", message);
    write_local_ai_debug_log("WARN", message);
}

} // namespace tarn::local_ai
