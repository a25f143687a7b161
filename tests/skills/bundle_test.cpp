#include <gtest/gtest.h>

#include <fstream>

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

} // namespace
} // namespace tarn::skills::testing
