#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarn::testing {

// Writes an executable shell script at `path` (parents created) that appends its arguments,
// one line per call, to `path` + ".calls" and then runs `body`.
void write_fake_engine(const std::filesystem::path& path, std::string_view body);

// The calls the fake engine at `path` received, one line each ("" when none).
std::string fake_engine_calls(const std::filesystem::path& path);

} // namespace tarn::testing
