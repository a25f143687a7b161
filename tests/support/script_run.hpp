#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarn::testing {

// Runs a program to its end with the test's environment, its output in `log`; fails the test
// with that output when it does not exit with 0 within a minute.
void run_to_success(std::vector<std::string> argv, const std::filesystem::path& log);

} // namespace tarn::testing
