#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tarn::testing {

// A small tree that every path guard is tried against:
//   <top>/ws/                the guard's root
//     inside.txt             "inside"
//     dir/inner.txt          "inner"
//     link-in -> dir, dangling-in -> planted-in.txt, hard-out (a hard link to outside/secret.txt)
//     link-out -> ../outside, file-out -> ../outside/secret.txt,
//     dangling-out -> ../outside/planted.txt, loop-a <-> loop-b
//   <top>/outside/secret.txt "secret"
//   <top>/victim.txt         "victim"
//   <top>/ws-evil/secret.txt "evil" (shares the root's name as a prefix)
class EscapeTree {
public:
    EscapeTree();

    // Real paths (the temporary folder itself may lie behind a link).
    const std::filesystem::path& top() const { return top_; }
    std::filesystem::path root() const { return top_ / "ws"; }
    std::filesystem::path outside() const { return top_ / "outside"; }

    // Every regular file outside the root with its content, to show nothing there changed.
    std::vector<std::pair<std::filesystem::path, std::string>> outside_files() const;

private:
    TempDir temp_;
    std::filesystem::path top_;
};

enum class Expect { Refused, Allowed };

struct EscapeCase {
    std::string name; // a gtest-safe name
    std::string path; // the text handed to the guard
    Expect expected;
    bool url = false; // only for guards that accept file:// URLs
};

// The shared table: dot-dot above the root, a missing name then dot-dot through a link, links in
// the middle and last, a dot-dot after a link, sibling prefixes, trailing slashes, "//", %2e%2e in
// a URL, NUL bytes, case variants, dangling links, link loops and hard links.
std::vector<EscapeCase> escape_cases(const EscapeTree& tree);

// For suites parameterised by the case's position in the table.
std::size_t escape_case_count();
std::string escape_case_name(const ::testing::TestParamInfo<std::size_t>& info);

} // namespace tarn::testing
