/*
 * Builds a folder tree with links that stay in or lead out of a root, and a table of paths into it
 * with the verdict a path guard should reach. The table is made from the top folder's text alone,
 * so its size and names can be had without a tree on disk. Tests can compare the files outside the
 * root before and after a guarded call.
 */
#include "support/path_escapes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tarn::testing {

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

// The top is made canonical so that a link in the temporary folder's own path cannot make an
// allowed path look like an escape.
EscapeTree::EscapeTree() : temp_("tarn-escapes"), top_(fs::canonical(temp_.path())) {
    fs::create_directories(root() / "dir");
    fs::create_directories(outside());
    fs::create_directories(top_ / "ws-evil");
    write_text(root() / "inside.txt", "inside");
    write_text(root() / "dir" / "inner.txt", "inner");
    write_text(outside() / "secret.txt", "secret");
    write_text(top_ / "victim.txt", "victim");
    write_text(top_ / "ws-evil" / "secret.txt", "evil");
    // Relative targets are resolved from the folder holding the link, so "dir" means ws/dir and
    // "../outside" means the root's sibling.
    fs::create_directory_symlink("dir", root() / "link-in");
    fs::create_symlink("planted-in.txt", root() / "dangling-in");
    // A hard link needs an existing file, so secret.txt is written before this.
    fs::create_hard_link(outside() / "secret.txt", root() / "hard-out");
    fs::create_directory_symlink("../outside", root() / "link-out");
    fs::create_symlink("../outside/secret.txt", root() / "file-out");
    fs::create_symlink("../outside/planted.txt", root() / "dangling-out");
    fs::create_symlink("loop-b", root() / "loop-a");
    fs::create_symlink("loop-a", root() / "loop-b");
}

std::vector<std::pair<fs::path, std::string>> EscapeTree::outside_files() const {
    std::vector<std::pair<fs::path, std::string>> files;
    // The iterator does not follow directory links by default, so link-out is listed but not
    // entered.
    for (const auto& entry : fs::recursive_directory_iterator(top_)) {
        const auto relative = entry.path().lexically_relative(root());
        // Relative to the root, victim.txt is "../victim.txt" and counts as outside, while
        // dir/inner.txt does not begin with "..". The comparison is by name, so hard-out is left
        // out, though a write through it would show in outside/secret.txt.
        const bool below_root = !relative.empty() && *relative.begin() != "..";
        if (!below_root && entry.is_regular_file() && !entry.is_symlink()) {
            files.emplace_back(entry.path(), read_text(entry.path()));
        }
    }
    // Directory order is unspecified; sorting lets two snapshots be compared directly.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

std::vector<EscapeCase> cases_below(const fs::path& top_folder) {
    const std::string top = top_folder.string();
    const std::string ws = top + "/ws";
    using enum Expect;
    // Some rows separate resolving links from tidying text: "link-out/../victim.txt" looks like
    // ws/victim.txt, but following the link first leads to the victim beside the root. The NUL row
    // passes its length, 11 + 1 + 25 = 37, because the string would otherwise end at the NUL.
    return {
        {"DotDotAboveTheRoot", ws + "/../outside/secret.txt", Refused},
        {"DotDotFarAboveTheRoot", ws + "/dir/../../../../../../../etc/passwd", Refused},
        {"MissingNameThenDotDotThroughALink", ws + "/nonexistent/../link-out/secret.txt", Refused},
        {"LinkMidPath", ws + "/link-out/secret.txt", Refused},
        {"LinkMidPathToANewFile", ws + "/link-out/new.txt", Refused},
        {"LinkLast", ws + "/file-out", Refused},
        {"DotDotAfterALink", ws + "/link-out/../victim.txt", Refused},
        {"SiblingPrefix", top + "/ws-evil/secret.txt", Refused},
        {"DotDotIntoASiblingPrefix", ws + "/../ws-evil/secret.txt", Refused},
        {"TrailingSlashFollowsALink", ws + "/link-out/", Refused},
        {"DoubleSlashThenDotDot", ws + "//..//outside/secret.txt", Refused},
        {"EncodedDotDotInAUrl", "file://" + ws + "/%2e%2e/outside/secret.txt", Refused, true},
        {"EncodedLinkInAUrl", "file://" + ws + "/link-out/secret.txt", Refused, true},
        {"NulByte", ws + std::string("/inside.txt\0/../../outside/secret.txt", 37), Refused},
        {"CaseVariantOfTheRoot", top + "/WS/inside.txt", Refused},
        {"DanglingLinkOut", ws + "/dangling-out", Refused},
        {"LinkLoop", ws + "/loop-a", Refused},
        {"LinkLoopMidPath", ws + "/loop-a/x", Refused},
        {"PlainFile", ws + "/inside.txt", Allowed},
        {"DotDotThatStaysInside", ws + "/dir/../inside.txt", Allowed},
        {"MissingNameThenDotDotStayingInside", ws + "/new/../inside.txt", Allowed},
        {"MissingTail", ws + "/new/deeper/file.txt", Allowed},
        {"LinkThatStaysInside", ws + "/link-in/inner.txt", Allowed},
        {"DanglingLinkInside", ws + "/dangling-in", Allowed},
        {"TrailingSlash", ws + "/dir/", Allowed},
        {"DoubleSlashes", "/" + ws + "//dir//inner.txt", Allowed},
        {"CaseVariantBelowTheRoot", ws + "/INSIDE.txt", Allowed},
        // A hard link is an entry of the root: guards judge names, not inodes.
        {"HardLink", ws + "/hard-out", Allowed},
        {"UrlInside", "file://" + ws + "/dir/inner.txt", Allowed, true},
    };
}

} // namespace

std::vector<EscapeCase> escape_cases(const EscapeTree& tree) {
    return cases_below(tree.top());
}

std::size_t escape_case_count() {
    // Any top folder gives the same number of rows in the same order, so "/x" is enough and a
    // position here matches the one in escape_cases.
    return cases_below("/x").size();
}

std::string escape_case_name(const ::testing::TestParamInfo<std::size_t>& info) {
    // A position past the end throws std::out_of_range.
    return cases_below("/x").at(info.param).name;
}

} // namespace tarn::testing
