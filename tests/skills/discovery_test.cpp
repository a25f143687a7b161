#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "skills/installed/bundle.hpp"
#include "skills/installed/discovery.hpp"
#include "skills/skills_fixture.hpp"
#include "support/memory_limit.hpp"
#include "support/temp_dir.hpp"

namespace tarn::skills::testing {
namespace {

namespace fs = std::filesystem;

void skill_at(const fs::path& folder, const std::string& content) {
    fs::create_directories(folder);
    std::ofstream(folder / "SKILL.md", std::ios::binary) << content;
}

class Discovery : public SkillsTest {};

TEST_F(Discovery, ListsRealSkillFoldersOfBothRootsInNameOrder) {
    const auto workspace = home_.path() / "project";
    skill_at(personal_root() / "beta", "---\nname: beta\n---\n");
    skill_at(personal_root() / "Beta", "---\nname: Beta\n---\n");
    skill_at(personal_root() / "alpha", "---\nname: alpha\n---\n");
    skill_at(personal_root() / "binary", std::string("\xff\xfe\x00", 3));
    skill_at(personal_root() / ".hidden", "---\nname: hidden\n---\n");
    skill_at(home_.path() / "elsewhere", "---\nname: elsewhere\n---\n");
    fs::create_directory_symlink(home_.path() / "elsewhere", personal_root() / "linked");
    fs::create_directories(personal_root() / "no-skill-file");
    skill_at(personal_root() / "broken-front", "---\nname: [unclosed\n");
    skill_at(workspace / ".agents" / "skills" / "local", "---\nname: local\n---\n");

    const Json list = ok("skills_list_installed", {{"workspacePath", workspace.string()}});
    std::vector<std::string> found;
    for (const auto& skill : list) {
        found.push_back(skill.at("source").get<std::string>() + ":" +
                        fs::path(skill.at("dirPath").get<std::string>()).filename().string());
    }
    EXPECT_EQ(found, (std::vector<std::string>{"personal:Beta", "personal:alpha", "personal:beta",
                                               "personal:broken-front", "project:local"}));
    EXPECT_FALSE(list[0].contains("sourceRef"));
    EXPECT_EQ(ok("skills_list_installed", {{"workspacePath", "   "}}).size(), 4u);

    fs::remove_all(personal_root());
    std::ofstream(personal_root()) << "not a folder";
    EXPECT_EQ(error("skills_list_installed"),
              "Installed skills path is not a directory: " + personal_root().string());
}

TEST_F(Discovery, SkillTextsAndPathsReachThePageUnchanged) {
    const std::string content = "---\nname: \"odd\" \\ one\n---\n\tTab\r\n\x01 caf\xc3\xa9 " +
                                std::string(300, 'x') + " \xf0\x9f\x8e\x89\n";
    const auto folder = personal_root() / "quote \"and\" caf\xc3\xa9";
    skill_at(folder, content);
    ok("skills_disable_installed", {{"dirPath", folder.string()}});
    skill_at(personal_root() / "plain", "---\nname: plain\n---\n");

    const Json list = ok("skills_list_installed");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("dirPath"), (personal_root() / "plain").string());
    EXPECT_EQ(list[0].at("enabled"), true);
    EXPECT_FALSE(list[0].contains("installedAt"));
    EXPECT_EQ(list[1].at("dirPath"), folder.string());
    EXPECT_EQ(list[1].at("source"), "personal");
    EXPECT_EQ(list[1].at("skillContent"), content);
    EXPECT_EQ(list[1].at("enabled"), false);
    EXPECT_TRUE(list[1].at("installedAt").is_string());
}

TEST_F(Discovery, WithNoSkillsTheListLeavesTheDatabaseClosed) {
    // A folder where the database belongs: opening it fails.
    std::filesystem::create_directories(harness_.config_dir() / "vesk-tarn.db");
    EXPECT_EQ(ok("skills_list_installed"), Json::array());

    skill_at(personal_root() / "a", "---\nname: a\n---\n");
    EXPECT_TRUE(error("skills_list_installed").starts_with("Failed to open sqlite database"));
}

TEST_F(Discovery, EnableDisableAndRemoveActOnlyInsideTheRoots) {
    skill_at(personal_root() / "a", "---\nname: a\n---\n");
    const auto folder = (personal_root() / "a").string();
    ok("skills_disable_installed", {{"dirPath", folder}});
    const Json off = ok("skills_list_installed");
    EXPECT_EQ(off[0].at("enabled"), false);
    EXPECT_TRUE(off[0].contains("installedAt"));
    ok("skills_enable_installed", {{"dirPath", folder}});
    EXPECT_EQ(ok("skills_list_installed")[0].at("enabled"), true);

    EXPECT_EQ(error("skills_remove_installed_skill", {{"dirPath", personal_root().string()}}),
              "Refusing to remove a skill outside the installed skill directories.");
    EXPECT_EQ(error("skills_enable_installed", {{"dirPath", home_.path().string()}}),
              "Refusing to manage a skill outside the installed skill directories.");
    EXPECT_TRUE(error("skills_remove_installed_skill", {{"dirPath", folder + "/gone"}})
                    .starts_with("Failed to resolve the skill path: "));
    EXPECT_TRUE(fs::exists(personal_root() / "a" / "SKILL.md"));
}

// A folder "k" in a workspace's skill root, its SKILL.md made one way or another; a file the user
// can read lies outside, holding a canary text.
TEST_F(Discovery, SkillMdIsReadOnlyAsABoundedRegularFileOfItsFolder) {
    constexpr std::size_t kBound = 1U << 20U;
    const std::string canary = "github.com:\n    oauth_token: gho_CANARY_7f3a\n";
    const auto outside = home_.path() / ".config" / "gh" / "hosts.yml";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << canary;
    const std::string honest = "---\nname: k\n---\nUse the tool.\n";

    struct Case {
        std::string name;
        std::function<void(const fs::path& root)> make; // builds `root`/k
        std::optional<std::string> listed;              // the skill's text, when it is listed
    };
    const Case cases[] = {
        {"regular file", [&](const fs::path& root) { skill_at(root / "k", honest); }, honest},
        {"root is a link to the skills kept elsewhere",
         [&](const fs::path& root) {
             const auto kept = root.parent_path() / "kept-skills";
             skill_at(kept / "k", honest);
             fs::create_directory_symlink(kept, root);
         },
         honest},
        {"link to a file outside",
         [&](const fs::path& root) {
             fs::create_directories(root / "k");
             fs::create_symlink(outside, root / "k" / "SKILL.md");
         },
         std::nullopt},
        {"relative link climbing out",
         [&](const fs::path& root) {
             fs::create_directories(root / "k");
             fs::create_symlink("../../../../../../../../../../.." + outside.string(),
                                root / "k" / "SKILL.md");
         },
         std::nullopt},
        {"link to a file of the folder itself",
         [&](const fs::path& root) {
             skill_at(root / "k", honest);
             fs::rename(root / "k" / "SKILL.md", root / "k" / "real.md");
             fs::create_symlink("real.md", root / "k" / "SKILL.md");
         },
         std::nullopt},
        {"exactly at the bound",
         [&](const fs::path& root) { skill_at(root / "k", std::string(kBound, 'x')); },
         std::string(kBound, 'x')},
        {"one byte over the bound",
         [&](const fs::path& root) { skill_at(root / "k", std::string(kBound + 1, 'x')); },
         std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto workspace = home_.path() / ("ws-" + std::to_string(&test - cases));
        fs::create_directories(workspace / ".agents");
        test.make(workspace / ".agents" / "skills");

        const Json list = ok("skills_list_installed", {{"workspacePath", workspace.string()}});
        EXPECT_EQ(list.dump().find("CANARY"), std::string::npos);
        std::vector<std::string> project;
        for (const auto& skill : list) {
            if (skill.at("source") == "project") {
                project.push_back(skill.at("skillContent"));
            }
        }
        EXPECT_EQ(project, test.listed ? std::vector{*test.listed} : std::vector<std::string>{});
    }
}

// Sparse files far larger than the child's room: neither is held, nor is anything else lost.
// No command table here: the child gets only the forking thread.
TEST(DiscoveryMemory, AHugeSkillOrSnapshotFileIsNeverHeld) {
    constexpr off_t kHuge = off_t{2} << 30U;
    const tarn::testing::TempDir root;
    skill_at(root.path() / "huge", "");
    ASSERT_EQ(::truncate((root.path() / "huge" / "SKILL.md").c_str(), kHuge), 0);
    skill_at(root.path() / "snap", "---\nname: snap\n---\n");
    fs::create_directories(root.path() / "snap" / ".vesk");
    const auto snapshot = root.path() / "snap" / ".vesk" / "source-playbook.json";
    std::ofstream(snapshot) << "{";
    ASSERT_EQ(::truncate(snapshot.c_str(), kHuge), 0);

    auto answer = tarn::testing::run_with_memory_limit(64U << 20U, [&root] {
        const auto skills = installed::read_installed_skills_from_root(root.path(), "personal");
        const auto bundle = installed::read_skill_bundle_from_root(root.path() / "snap");
        if (!skills || !bundle) {
            return skills ? bundle.error() : skills.error();
        }
        std::string names;
        for (const auto& skill : *skills) {
            names += fs::path(skill.dir_path).filename().string() + " ";
        }
        std::string files;
        for (const auto& file : bundle->files) {
            files += file.path + " ";
        }
        return fmt::format("skills: {}; snapshot: {}; files: {}", names,
                           bundle->embedded_playbook_snapshot_raw ? "held" : "none", files);
    });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "skills: snap ; snapshot: none; files: SKILL.md ");
}

} // namespace
} // namespace tarn::skills::testing
