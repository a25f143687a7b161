/*
 * Runs a command in this process's environment and returns its exit status with its log; a failed
 * start gives -1 and the error text instead.
 */
#include "install/command.hpp"

#include "support/files.hpp"
#include "support/process.hpp"

namespace tarn::testing {

Ran run_command(std::vector<std::string> argv, const std::filesystem::path& log) {
    auto child = ChildProcess::spawn(
        {.argv = std::move(argv), .environment = current_environment(), .log_file = log});
    if (!child) {
        return {-1, child.error()};
    }
    const auto status = child->wait_for_exit(std::chrono::minutes(10));
    return {status.value_or(-1), read_file(log)};
}

} // namespace tarn::testing
