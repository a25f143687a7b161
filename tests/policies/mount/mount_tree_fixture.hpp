#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "policies/mount/allowlist.hpp"
#include "support/temp_dir.hpp"

namespace tarn::policies::mount::testing {

// The default blocked patterns, as an allowlist holds them.
std::vector<std::string> default_patterns();

// A temporary tree: the root `data` (writable) holds the workspace `data/ws`; `outside` lies
// under no root. Each suite makes its own files and links in it.
class MountTreeTest : public ::testing::Test {
protected:
    tarn::testing::TempDir temp;
    std::filesystem::path real = std::filesystem::canonical(temp.path());
    std::filesystem::path data = real / "data";
    std::filesystem::path ws = data / "ws";
    std::filesystem::path outside = real / "outside";
    MountAllowlist allowlist{{{data.string(), true, std::nullopt}}, default_patterns()};
};

} // namespace tarn::policies::mount::testing
