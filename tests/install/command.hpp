#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarn::testing {

struct Ran {
    int status = -1;
    std::string output;
};

// Runs `argv` to its end (at most ten minutes), its output and errors gathered in `log`.
Ran run_command(std::vector<std::string> argv, const std::filesystem::path& log);

} // namespace tarn::testing
