#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "skills/skills_fixture.hpp"

namespace tarn::skills::testing {
namespace {

namespace fs = std::filesystem;

class Bundles : public SkillsTest {};

TEST_F(Bundles, AWrittenBundleIsANewPersonalSkillThatReadsBack) {
    const Json bundle = {
        {"skillName", "My Skill!"},
        {"files",
         {{{"path", "SKILL.md"}, {"content", "---\nname: my-skill\n---\r\nBody\r\n"}},
          {{"path", "/abs/a.md"}, {"content", "a"}},
          {{"path", "x\\y.md"}, {"content", "y"}},
          {{"path", ".vesk/source-playbook.json"}, {"content", "{\"format\":1}"}}}}};
    const Json written = ok("skills_write_bundle_to_personal_library", {{"bundle", bundle}});
    EXPECT_EQ(written, (Json{{"installDir", (personal_root() / "my-skill").string()},
                             {"installedAs", "my-skill"}}));
    EXPECT_EQ(ok("skills_write_bundle_to_personal_library", {{"bundle", bundle}}).at("installedAs"),
              "my-skill-2");
    EXPECT_TRUE(fs::exists(personal_root() / "my-skill" / "abs" / "a.md"));
    EXPECT_TRUE(fs::exists(personal_root() / "my-skill" / "x" / "y.md"));

    const Json read = ok("skills_get_installed_detail",
                         {{"input", {{"dirPath", (personal_root() / "my-skill").string()}}}});
    EXPECT_EQ(read.at("embeddedPlaybookSnapshotRaw"), "{\"format\":1}");
    std::vector<std::string> paths;
    for (const auto& file : read.at("files")) {
        paths.push_back(file.at("path"));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"SKILL.md", "abs/a.md", "x/y.md"}));
    EXPECT_EQ(read.at("files")[0].at("content"), "---\nname: my-skill\n---\nBody\n");

    for (const std::string bad : {"../evil.md", "a/../b.md"}) {
        const Json escape = {{"skillName", "evil"}, {"files", {{{"path", bad}, {"content", "x"}}}}};
        EXPECT_EQ(error("skills_write_bundle_to_personal_library", {{"bundle", escape}}),
                  "Skill file path '" + bad + "' is not allowed.");
    }
    const Json empty = {{"skillName", "e"}, {"files", {{{"path", "/"}, {"content", "x"}}}}};
    EXPECT_EQ(error("skills_write_bundle_to_personal_library", {{"bundle", empty}}),
              "Skill files must use a relative path.");
    EXPECT_FALSE(fs::exists(home_.path() / ".agents" / "evil.md"));
    EXPECT_EQ(error("skills_read_bundle_from_dir", {{"dirPath", "  "}}),
              "Choose a skill folder that contains a SKILL.md file.");
    EXPECT_EQ(
        error("skills_get_installed_detail", {{"input", {{"dirPath", home_.path().string()}}}}),
        "Refusing to manage a skill outside the installed skill directories.");
}

// A project skill "k" whose playbook snapshot is made one way or another, read by both readers of
// a bundle; a file the user can read lies outside, holding a canary text.
TEST_F(Bundles, ThePlaybookSnapshotIsReadOnlyAsABoundedRegularFile) {
    constexpr std::size_t kBound = 1U << 20U;
    const auto outside = home_.path() / ".config" / "gh" / "hosts.yml";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << "{\"oauth_token\": \"gho_CANARY_7f3a\"}";
    const std::string json = "{\"format\":\"playbook\",\"version\":1}";
    const std::string large = "\"" + std::string(kBound - 2, 'x') + "\"";

    struct Case {
        std::string name;
        std::function<void(const fs::path& snapshot)> make;
        Json raw; // embeddedPlaybookSnapshotRaw
    };
    const Case cases[] = {
        {"regular file", [&](const fs::path& file) { std::ofstream(file) << json; }, json},
        {"link to a file outside", [&](const fs::path& file) { fs::create_symlink(outside, file); },
         nullptr},
        {"link to a file of the skill",
         [&](const fs::path& file) { fs::create_symlink("../SKILL.md", file); }, nullptr},
        {"exactly at the bound", [&](const fs::path& file) { std::ofstream(file) << large; },
         large},
        {"one byte over the bound",
         [&](const fs::path& file) { std::ofstream(file) << large << ' '; }, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto workspace = home_.path() / ("ws-" + std::to_string(&test - cases));
        const auto folder = workspace / ".agents" / "skills" / "k";
        fs::create_directories(folder / ".vesk");
        std::ofstream(folder / "SKILL.md") << "---\nname: k\n---\n";
        test.make(folder / ".vesk" / "source-playbook.json");

        const Json detail =
            ok("skills_get_installed_detail",
               {{"input", {{"dirPath", folder.string()}, {"workspacePath", workspace.string()}}}});
        const Json picked = ok("skills_read_bundle_from_dir", {{"dirPath", folder.string()}});
        for (const Json& bundle : {detail, picked}) {
            EXPECT_EQ(bundle.dump().find("CANARY"), std::string::npos);
            EXPECT_EQ(bundle.at("embeddedPlaybookSnapshotRaw"), test.raw);
            ASSERT_EQ(bundle.at("files").size(), 1u);
            EXPECT_EQ(bundle.at("files")[0].at("content"), "---\nname: k\n---\n");
        }
    }
}

} // namespace
} // namespace tarn::skills::testing
