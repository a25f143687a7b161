#include <gtest/gtest.h>

#include <algorithm>

#include "skills/skills_fixture.hpp"

namespace tarn::skills::testing {
namespace {

class SkillCommands : public SkillsTest {};

TEST_F(SkillCommands, AllTwentySixAreInTheCommandTable) {
    const Json names = ok("app_list_commands");
    const char* expected[] = {
        "skills_catalog_remove_provider_api_key",
        "skills_catalog_save_provider_api_key",
        "skills_catalog_get_provider_auth",
        "skills_update_installed",
        "skills_get_update_status",
        "skills_install_from_catalog",
        "skills_catalog_get_source_detail",
        "skills_catalog_refresh_source_skills",
        "skills_catalog_list_source_skills",
        "skills_catalog_remove_source",
        "skills_catalog_save_source",
        "skills_catalog_get_sources",
        "skills_catalog_refresh",
        "skills_catalog_get_detail",
        "skills_catalog_search",
        "skills_list_installed",
        "skills_open_installed_folder",
        "skills_read_installed_file",
        "skills_list_installed_files",
        "skills_enable_installed",
        "skills_disable_installed",
        "skills_remove_installed_skill",
        "skills_read_bundle_from_dir",
        "skills_write_bundle_to_personal_library",
        "skills_get_installed_detail",
        "tool_install_skill_from_github",
    };
    for (const char* name : expected) {
        EXPECT_NE(std::find(names.begin(), names.end(), Json(name)), names.end()) << name;
    }
}

TEST_F(SkillCommands, ArgumentRecordsAreReadStrictly) {
    EXPECT_TRUE(error("skills_catalog_search", {{"input", "pdf"}}).find("invalid") !=
                std::string::npos);
    EXPECT_TRUE(error("skills_install_from_catalog", {{"input", Json::object()}})
                    .find("missing field `repo`") != std::string::npos);
    EXPECT_TRUE(
        error("skills_catalog_search", {{"input", {{"query", "x"}, {"limit", -1}}}}).find("u32") !=
        std::string::npos);
    EXPECT_TRUE(error("skills_catalog_save_provider_api_key", {{"input", {{"provider", "p"}}}})
                    .find("missing field `apiKey`") != std::string::npos);
    EXPECT_EQ(error("skills_catalog_search", Json::object()),
              "invalid args `input` for command `skills_catalog_search`: command "
              "skills_catalog_search missing required key input");
}

} // namespace
} // namespace tarn::skills::testing
