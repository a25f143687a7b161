// Paths: any text resolved against a small tree holding links inside, outside, dangling and in a
// loop. Whatever resolves is absolute, holds no "." or "..", and resolves again to itself.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/path_resolver.hpp"

namespace {

namespace fs = std::filesystem;

fs::path make_tree() {
    // mkdtemp fills in the Xs in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/tarn-fuzz-paths-XXXXXX";
    const fs::path top = ::mkdtemp(pattern);
    fs::create_directories(top / "root/sub/deeper");
    fs::create_directories(top / "outside");
    fs::create_symlink("sub", top / "root/inside");
    fs::create_symlink(top / "outside", top / "root/out");
    // A relative target counts from the folder holding the link: from root/sub, "../../outside"
    // climbs past root to top/outside.
    fs::create_symlink("../../outside", top / "root/sub/up");
    fs::create_symlink("missing/target", top / "root/dangling");
    fs::create_symlink("loop-b", top / "root/loop-a");
    fs::create_symlink("loop-a", top / "root/loop-b");
    return top / "root";
}

bool is_normal(const fs::path& path) {
    if (!path.is_absolute()) {
        return false;
    }
    // Whole components are compared, so a name such as "..a" passes while "a/../b" does not.
    for (const auto& part : path) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::platform::fs;
    // Built on the first call and shared by every later input in the process, so results are
    // comparable only while the tree stays unchanged.
    static const fs::path root = make_tree();
    if (size == 0) {
        return 0;
    }
    // The low two bits of the first byte choose the options: 0x02 sets follow_last alone, 0x03
    // sets both. The remaining bytes are the path text, which is empty for a one-byte input.
    const ResolveOptions options{.base = root,
                                 .allow_missing_tail = (data[0] & 1) != 0,
                                 .follow_last = (data[0] & 2) != 0};
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto resolved = resolve_path(text, options);
    if (!resolved) {
        return 0;
    }
    if (!is_normal(resolved->path)) {
        std::fprintf(stderr, "not a normal absolute path: %s\n", resolved->path.c_str());
        std::abort();
    }
    // The same options are used again, so a different answer comes from the path and not from the
    // flags.
    const auto again = resolve_path(resolved->path.native(), options);
    if (!again || again->path != resolved->path) {
        std::fprintf(stderr, "does not resolve to itself: %s\n", resolved->path.c_str());
        std::abort();
    }
    return 0;
}
