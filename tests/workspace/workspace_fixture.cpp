/*
 * Sets up a temporary workspace with a matching allowlist and offers helpers to write files, read
 * them back and split tool output into comparable lines.
 */
#include "workspace/workspace_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tarn::workspace::testing {

namespace fs = std::filesystem;

// `top_` and `allowlist_` each use the member before them, so the declaration order in the class
// matters. The canonical path keeps text comparisons valid when the temporary folder lies behind a
// link.
WorkspaceFixture::WorkspaceFixture()
    : temp_("tarn-workspace"),
      top_(fs::canonical(temp_.path())), allowlist_{
                                             {{top_.string(), true, std::nullopt}},
                                             {policies::mount::kDefaultBlockedPatterns.begin(),
                                              policies::mount::kDefaultBlockedPatterns.end()}} {
    fs::create_directories(ws());
}

fs::path WorkspaceFixture::write(const std::string& relative, const std::string& content) const {
    const fs::path path = ws() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string WorkspaceFixture::read(const std::string& relative) const {
    return read_bytes(ws() / relative);
}

std::string read_bytes(const fs::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `<=` lets a final newline yield one last empty line: "a\n" has size 2, and the pass with
    // `start` at 2 adds it.
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> sorted_lines(const std::string& text) {
    auto lines = split_lines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace tarn::workspace::testing
