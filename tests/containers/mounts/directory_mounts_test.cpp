/*
 * Checks how host folders chosen for an agent turn into container mounts. The name helpers are
 * tried alone first, then through build_mounts_for_workspace, which takes an allowlist, the
 * workspace and the entries and returns an ordered list or an error. The list tests make real
 * folders under a resolved temporary root and get the expected hashes from mount_path_hash, so
 * they hold wherever that root lies.
 */
#include "containers/mounts/directory_mounts.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace tarn::containers::mounts {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryMounts, BaseNamesAndHashes) {
    // Only the last path component counts. It is lowercased and a run of bytes that cannot be kept
    // becomes one dash, so the two UTF-8 bytes of é give donn-es, while dashes already there stay,
    // as in a--b. A path that leaves nothing is named directory.
    const std::pair<const char*, const char*> names[] = {
        {"/home/u/projects/My App", "my-app"},
        {"/data/Reports 2024", "reports-2024"},
        {"/", "directory"},
        {"/tmp/+++", "directory"},
        {"/srv/Données", "donn-es"},
        {"/x/a--b", "a--b"},
    };
    for (const auto& [path, name] : names) {
        EXPECT_EQ(mount_base_name(path), name) << path;
    }
    // Both paths end in src, so the hash has to come from more than the last component.
    EXPECT_EQ(mount_path_hash("/home/u/a/src"), "1k7k6x0");
    EXPECT_EQ(mount_path_hash("/home/u/b/src"), "19oplxx");
    // The set carries state between the calls: a returned name goes into it, so the second call
    // finds app taken and the third finds app-2 taken as well.
    std::set<std::string> used;
    EXPECT_EQ(dedupe_mount_name("app", used), "app");
    EXPECT_EQ(dedupe_mount_name("app", used), "app-2");
    EXPECT_EQ(dedupe_mount_name("app", used), "app-3");
}

TEST(DirectoryMounts, EntriesMountUnderMountsAfterTheAllowlist) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    for (const char* folder : {"w", "x/app", "y/App", "z/src", "shared"}) {
        fs::create_directories(root / folder);
    }
    policies::mount::MountAllowlist allowlist;
    allowlist.allowed_roots = {{(root / "shared").string(), false, std::nullopt},
                               {root.string(), true, std::nullopt}};
    // The mode is trimmed but compared by case: " read_only " gives a read-only mount, READ_ONLY a
    // writable one. The entry with the blank path is skipped, so four entries and the shared root
    // make five mounts.
    const std::vector<DirectoryAccessEntry> entries = {
        {(root / "x/app").string(), " read_only "},     {"   ", "read_only"},
        {(root / "y/App").string(), "READ_ONLY"},       {(root / "z/src").string(), ""},
        {(root / "z/src").string() + "/", "read_only"},
    };
    const auto mounts = build_mounts_for_workspace(allowlist, (root / "w").string(), entries);
    ASSERT_TRUE(mounts.has_value()) << mounts.error();
    ASSERT_EQ(mounts->size(), 5U);
    EXPECT_EQ((*mounts)[0].container_path, (root / "shared").string());
    const std::string app_x = "/mounts/app-" + mount_path_hash((root / "x/app").string());
    const std::string app_y = "/mounts/app-" + mount_path_hash((root / "y/App").string());
    EXPECT_EQ((*mounts)[1].container_path, app_x);
    EXPECT_TRUE((*mounts)[1].readonly);
    EXPECT_EQ((*mounts)[2].container_path, app_y);
    EXPECT_FALSE((*mounts)[2].readonly);
    const std::string src = "/mounts/src-" + mount_path_hash((root / "z/src").string());
    EXPECT_EQ((*mounts)[3].container_path, src);
    // A trailing slash does not make another folder: both entries have the same host path and so
    // the same hash, and only a counter can tell them apart.
    EXPECT_EQ((*mounts)[4].container_path, src + "-2");
    EXPECT_EQ((*mounts)[4].host_path, (root / "z/src").string());

    const auto outside =
        build_mounts_for_workspace(allowlist, (root / "w").string(), {{"/usr", "read_only"}});
    // One entry outside the roots fails the whole call; it is not dropped from the list.
    EXPECT_EQ(outside, fail(std::string("Path '/usr' is not under any allowed root")));
}

// Only names that two entries share get the path's hash; every other mount keeps its plain name,
// which is what the agent is told to look under.
TEST(DirectoryMounts, ANameNoOtherEntrySharesStaysPlain) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    for (const char* folder : {"w", "x/app", "y/App", "data/Reports 2024", "docs"}) {
        fs::create_directories(root / folder);
    }
    policies::mount::MountAllowlist allowlist;
    allowlist.allowed_roots = {{root.string(), true, std::nullopt}};
    const std::vector<DirectoryAccessEntry> entries = {
        {(root / "x/app").string(), "read_write"},
        {(root / "data/Reports 2024").string(), "read_only"},
        {(root / "y/App").string(), "read_write"},
        {(root / "docs").string(), "read_only"},
    };
    const auto mounts = build_mounts_for_workspace(allowlist, (root / "w").string(), entries);
    ASSERT_TRUE(mounts.has_value()) << mounts.error();
    std::vector<std::string> paths;
    for (const auto& mount : *mounts) {
        paths.push_back(mount.container_path);
    }
    // The root that holds the workspace is not mounted again.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "/mounts/app-" + mount_path_hash((root / "x/app").string()),
                         "/mounts/reports-2024",
                         "/mounts/app-" + mount_path_hash((root / "y/App").string()),
                         "/mounts/docs",
                     }));
    // The x/app folder that took a hash above is plain here, so a container path depends on the
    // other entries of the same call.
    const auto alone = build_mounts_for_workspace(allowlist, (root / "w").string(),
                                                  {{(root / "x/app").string(), "read_only"}});
    ASSERT_TRUE(alone.has_value()) << alone.error();
    EXPECT_EQ(alone->back().container_path, "/mounts/app");
}

} // namespace
} // namespace tarn::containers::mounts
