#include "workspace/files/result_path_filter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "policies/mount/blocked.hpp"
#include "workspace/workspace_fixture.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;

struct PrintedCase {
    const char* printed;
    bool blocked;
};

// Each printed path's verdict, from the filter and from the policy on the joined path.
void expect_verdicts(const testing::WorkspaceFixture& w, ResultPathFilter& filter,
                     std::span<const PrintedCase> cases) {
    for (const auto& c : cases) {
        const std::string joined = (w.ws() / c.printed).string();
        EXPECT_EQ(policies::mount::is_path_blocked_by_policy(joined, w.allowlist()), c.blocked)
            << c.printed;
        EXPECT_EQ(filter.blocked(c.printed), c.blocked) << c.printed;
    }
}

// The filter gives each printed path the verdict of the policy on the joined path, however the
// path reaches its file.
TEST(ResultPathFilter, JudgesAsThePolicy) {
    testing::WorkspaceFixture w;
    w.write("src/a.ts", "");
    w.write("keys/.env", "");
    w.write("secrets/plain.txt", "");
    w.write(".aws/config", "");
    fs::create_directory_symlink(w.ws() / "keys", w.ws() / "src" / "keys_link");
    fs::create_directory_symlink(w.ws() / ".aws", w.ws() / "src" / "cloud");
    fs::create_symlink(w.ws() / "keys" / ".env", w.ws() / "src" / "env_link");
    fs::create_symlink(w.ws() / "keys" / ".env.missing", w.ws() / "src" / "dangling_env");
    fs::create_symlink(w.ws() / "src" / "a.ts", w.ws() / "src" / "a_link");
    w.write("src/nest/inner/b.ts", "");
    fs::create_directory_symlink(w.ws() / ".aws", w.ws() / "src" / "nest" / "inner" / "up");
    const PrintedCase cases[] = {
        {"src/a.ts", false},
        {"src/a_link", false},
        {"src/env_link", true},
        {"src/dangling_env", true},
        {"src/keys_link/x", false},
        {"keys/.env", true},
        {"src/missing/deeper", false},
        {"src/a.ts/below", false},
        {"src/../keys/.env", true},
        {"./src/a.ts", false},
        {"src/keys_link/../a.ts", false},
        {"src/nest/inner/b.ts", false},
        {"src/nest/inner/up/config", true},
        {"src/nest/inner/up/deeper/new", true},
        {"src/cloud/deeper/new", true},
        {"src//a.ts", false},
        {"src/nest//inner/up/config", true},
    };
    ResultPathFilter filter(w.ws(), w.allowlist());
    expect_verdicts(w, filter, cases);
    // Judged again after others, right after itself, and by a filter of its own, each keeps its
    // verdict.
    for (const auto& c : cases) {
        EXPECT_EQ(filter.blocked(c.printed), c.blocked) << c.printed << " after the others";
        EXPECT_EQ(filter.blocked(c.printed), c.blocked) << c.printed << " right after itself";
        EXPECT_EQ(is_result_path_blocked(w.ws(), c.printed, w.allowlist()), c.blocked) << c.printed;
    }
}

// A folder rg prints many files of is listed once; its links are still resolved one by one, and
// a name the listing does not hold counts as missing.
TEST(ResultPathFilter, AListedFolderStillResolvesItsLinks) {
    testing::WorkspaceFixture w;
    for (int i = 0; i < 6; ++i) {
        w.write("many/f" + std::to_string(i) + ".ts", "");
    }
    w.write("keys/.env", "");
    w.write(".aws/config", "");
    fs::create_symlink(w.ws() / "keys" / ".env", w.ws() / "many" / "env_link");
    fs::create_symlink(w.ws() / "many" / "f0.ts", w.ws() / "many" / "plain_link");
    fs::create_directory_symlink(w.ws() / ".aws", w.ws() / "many" / "cloud");
    const PrintedCase cases[] = {
        {"many/f0.ts", false},         {"many/f1.ts", false},      {"many/env_link", true},
        {"many/f2.ts", false},         {"many/plain_link", false}, {"many/cloud/config", true},
        {"many/cloud/new/file", true}, {"many/gone", false},       {"many/f5.ts", false},
    };
    ResultPathFilter filter(w.ws(), w.allowlist());
    expect_verdicts(w, filter, cases);
}

// Two folder texts that reach one real folder share its descriptor; each text's listing still
// reads the whole folder, so a link found through the second is not taken for a plain name.
TEST(ResultPathFilter, TwoTextsOfOneFolderEachListItWhole) {
    testing::WorkspaceFixture w;
    for (int i = 0; i < 5; ++i) {
        w.write("many/f" + std::to_string(i) + ".ts", "");
    }
    w.write("keys/.env", "");
    fs::create_symlink(w.ws() / "keys" / ".env", w.ws() / "many" / "env_link");
    fs::create_directory_symlink(w.ws() / "many", w.ws() / "alias");
    const PrintedCase cases[] = {
        {"many/f0.ts", false},  {"many/f1.ts", false},  {"many/f2.ts", false},
        {"many/f3.ts", false},  {"many/f4.ts", false},  {"many/env_link", true},
        {"alias/f0.ts", false}, {"alias/f1.ts", false}, {"alias/f2.ts", false},
        {"alias/f3.ts", false}, {"alias/f4.ts", false}, {"alias/env_link", true},
    };
    ResultPathFilter filter(w.ws(), w.allowlist());
    expect_verdicts(w, filter, cases);
}

} // namespace
} // namespace tarn::workspace::files
