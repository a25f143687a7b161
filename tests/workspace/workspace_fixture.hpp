#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "policies/mount/allowlist.hpp"
#include "support/temp_dir.hpp"

namespace tarn::workspace::testing {

// A workspace `<top>/ws` under an allowed root `<top>`, with the default blocked patterns.
class WorkspaceFixture {
public:
    WorkspaceFixture();

    const std::filesystem::path& top() const { return top_; }
    std::filesystem::path ws() const { return top_ / "ws"; }
    std::string ws_text() const { return ws().string(); }
    const policies::mount::MountAllowlist& allowlist() const { return allowlist_; }

    // Writes `content` to `relative` below the workspace, creating folders.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;

private:
    tarn::testing::TempDir temp_;
    std::filesystem::path top_;
    policies::mount::MountAllowlist allowlist_;
};

// The whole file's bytes.
std::string read_bytes(const std::filesystem::path& path);

// A tool's output split at "\n"; an empty output is one empty line.
std::vector<std::string> split_lines(const std::string& text);

// The same lines, sorted.
std::vector<std::string> sorted_lines(const std::string& text);

} // namespace tarn::workspace::testing
