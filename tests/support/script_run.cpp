#include "script_run.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "process.hpp"

namespace tarn::testing {

void run_to_success(std::vector<std::string> argv, const std::filesystem::path& log) {
    auto child = ChildProcess::spawn(
        {.argv = std::move(argv), .environment = current_environment(), .log_file = log});
    ASSERT_TRUE(child.has_value()) << child.error();
    const auto status = child->wait_for_exit(std::chrono::seconds(60));
    std::ifstream output(log);
    const std::string text((std::istreambuf_iterator<char>(output)), {});
    ASSERT_EQ(status, 0) << text;
}

} // namespace tarn::testing
