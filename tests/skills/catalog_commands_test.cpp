#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "skills/skills_fixture.hpp"

namespace tarn::skills::testing {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

Json listing() {
    return Json::parse(R"({"count": 120, "duration_ms": 35, "skills": [
        {"source": "acme/tools", "skillId": "pdf", "name": "PDF tools", "description": "PDFs",
         "installs": 12},
        {"repository": {"full_name": "acme/other"}, "installs": 12.0},
        {"source": "acme", "skillId": "dropped"},
        {"source": 7, "repo": "acme/tools"}
    ]})");
}

class Catalog : public SkillsTest {};

TEST_F(Catalog, SearchReadsTheDirectoryTrimsTheQueryAndBoundsTheLimit) {
    hub_.set_listing(listing());
    const Json result =
        ok("skills_catalog_search", {{"input", {{"query", "  pdf tools  "}, {"limit", 0}}}});
    EXPECT_EQ(result.at("query"), "pdf tools");
    EXPECT_EQ(result.at("provider"), "skills_sh_public");
    EXPECT_EQ(result.at("count"), 120);
    EXPECT_EQ(result.at("durationMs"), 35);
    ASSERT_EQ(result.at("skills").size(), 2u);
    const Json& first = result.at("skills").at(0);
    EXPECT_EQ(first.at("id"), "acme/tools:pdf");
    EXPECT_EQ(first.at("packageRef"), "acme/tools@pdf");
    EXPECT_EQ(first.at("sourceOwner"), "acme");
    EXPECT_EQ(first.at("installCount"), 12);
    EXPECT_EQ(first.at("installed"), false);
    EXPECT_EQ(first.at("detailUrl"), hub_.url() + "/acme/tools");
    const Json& second = result.at("skills").at(1);
    EXPECT_EQ(second.at("catalogSkillId"), "other");
    EXPECT_TRUE(second.at("installCount").is_null());

    const auto requests = hub_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/search?q=pdf+tools&limit=1");
    EXPECT_FALSE(requests[0].header("Authorization").has_value());

    const Json blank = ok("skills_catalog_search", {{"input", {{"query", " \t "}}}});
    EXPECT_EQ(blank, Json::parse(R"({"query":"","provider":"skills_sh_public","count":0,)"
                                 R"("durationMs":null,"skills":[]})"));
    EXPECT_EQ(hub_.requests().size(), 1u);
}

TEST_F(Catalog, ArgumentArraysHoldEveryFieldAndNoMore) {
    hub_.set_listing(listing());
    struct Case {
        const char* command;
        Json input;
        const char* expected;
    };
    const Case cases[] = {
        {"skills_catalog_search", Json::array({"pdf"}),
         "invalid length 1, expected struct CatalogSearchInput with 2 elements"},
        {"skills_catalog_search", Json::array({"pdf", nullptr, 3}),
         "invalid length 3, expected fewer elements in array"},
        {"skills_catalog_save_source", Json::array({nullptr, "acme/tools"}),
         "invalid length 2, expected struct SaveCatalogSourceInput with 5 elements"},
        {"skills_catalog_get_source_detail", Json::array(),
         "invalid length 0, expected struct SourceDetailInput with 6 elements"},
        {"skills_install_from_catalog", Json::array({"acme/tools"}),
         "invalid length 1, expected struct InstallCatalogSkillInput with 9 elements"},
        {"skills_update_installed", Json::array({"/x"}),
         "invalid length 1, expected struct InstalledUpdateInput with 2 elements"},
        {"skills_catalog_save_provider_api_key", Json::array({"k"}),
         "invalid length 1, expected struct SaveSkillsProviderApiKeyInput with 2 elements"},
    };
    for (const Case& bad : cases) {
        EXPECT_EQ(error(bad.command, {{"input", bad.input}}),
                  fmt::format("invalid args `input` for command `{}`: {}", bad.command,
                              bad.expected));
    }
    // Null stands in for the optional limit.
    EXPECT_EQ(ok("skills_catalog_search", {{"input", Json::array({"pdf", nullptr})}}).at("query"),
              "pdf");
}

TEST_F(Catalog, ADirectoryThatFailsOrAnswersGarbageGivesItsError) {
    hub_.fail_path("/api/search", 500, "oops");
    EXPECT_EQ(error("skills_catalog_search", {{"input", {{"query", "pdf"}}}}),
              "Failed to search Skills Directory: HTTP status 500");
    hub_.fail_path("/api/search", 200, "<html>not json</html>");
    EXPECT_TRUE(error("skills_catalog_search", {{"input", {{"query", "pdf"}}}})
                    .starts_with("Failed to read Skills Directory response: "));
}

TEST_F(Catalog, DetailShowsTheSkillItsFilesAndTheRepository) {
    hub_.publish("acme", "tools", pdf_skill());
    const Json detail =
        ok("skills_catalog_get_detail", {{"input", {{"packageRef", "acme/tools@pdf"}}}});
    EXPECT_EQ(detail.at("name"), "pdf-tools");
    EXPECT_EQ(detail.at("description"), "Work with PDF files");
    EXPECT_EQ(detail.at("skillPath"), "skills/pdf");
    EXPECT_EQ(detail.at("packageRef"), "acme/tools@skills/pdf");
    ASSERT_EQ(detail.at("files").size(), 2u);
    EXPECT_EQ(detail.at("files").at(0).at("path"), "SKILL.md");
    EXPECT_EQ(detail.at("files").at(1).at("content"), "# Reference\nUse pdftotext.\n");
    EXPECT_EQ(detail.at("repoMetadata").at("stars"), 12);
    EXPECT_EQ(detail.at("repoMetadata").at("license"), "MIT");
    EXPECT_EQ(download_leftovers(), 0u);

    EXPECT_EQ(error("skills_catalog_get_detail", {{"input", Json::object()}}),
              "A source or repository is required.");
    EXPECT_TRUE(error("skills_catalog_get_detail", {{"input", {{"repo", "acme/missing"}}}})
                    .starts_with("Failed to download repository archive: "));
    EXPECT_EQ(download_leftovers(), 0u);
}

TEST_F(Catalog, InstallUpdateAndRemoveAgainstTheSource) {
    hub_.publish("acme", "tools", pdf_skill());
    const Json installed = ok("skills_install_from_catalog",
                              {{"input", {{"repo", ""}, {"packageRef", "acme/tools@pdf"}}}});
    const auto folder = personal_root() / "pdf-tools";
    EXPECT_EQ(installed.at("success"), true);
    EXPECT_EQ(installed.at("output"), "Installed skill 'pdf-tools' to " + folder.string());
    EXPECT_EQ(installed.at("installedAs"), "pdf-tools");
    EXPECT_EQ(read_text(folder / "reference.md"), "# Reference\nUse pdftotext.\n");
    EXPECT_EQ(personal_entries(), std::vector<std::string>{"pdf-tools"});
    EXPECT_EQ(download_leftovers(), 0u);

    const Json list = ok("skills_list_installed");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("dirPath"), folder.string());
    EXPECT_EQ(list[0].at("source"), "personal");
    EXPECT_EQ(list[0].at("packageRef"), "acme/tools@skills/pdf");
    EXPECT_EQ(list[0].at("enabled"), true);

    const Json again = ok("skills_install_from_catalog",
                          {{"input", {{"repo", "acme/tools"}, {"skillPath", "skills/pdf"}}}});
    EXPECT_EQ(again.at("success"), false);
    EXPECT_EQ(again.at("output"),
              "A skill already exists at that path. Choose reinstall to replace it.");

    const Json input = {{"input", {{"dirPath", folder.string()}}}};
    const Json fresh = ok("skills_get_update_status", input);
    EXPECT_EQ(fresh.at("managed"), true);
    EXPECT_EQ(fresh.at("updateAvailable"), false);
    EXPECT_EQ(fresh.at("reason"), "Installed skill matches the recorded GitHub source.");

    hub_.publish("acme", "tools", pdf_skill("skills/pdf/", "Read PDFs, then summarise."));
    const Json status = ok("skills_get_update_status", input);
    EXPECT_EQ(status.at("updateAvailable"), true);
    EXPECT_EQ(status.at("changedFiles"), Json::array({"Modified SKILL.md"}));
    EXPECT_EQ(status.at("skillDiff"), "-Read PDFs carefully.\n+Read PDFs, then summarise.");

    const Json updated = ok("skills_update_installed", input);
    EXPECT_EQ(updated.at("success"), true);
    EXPECT_EQ(updated.at("output"), "Updated skill 'pdf-tools'.");
    EXPECT_EQ(updated.at("status").at("updateAvailable"), false);
    EXPECT_NE(read_text(folder / "SKILL.md").find("then summarise"), std::string::npos);
    EXPECT_EQ(personal_entries(), std::vector<std::string>{"pdf-tools"});
    EXPECT_EQ(ok("skills_update_installed", input).at("output"), "Skill is already up to date.");

    ok("skills_disable_installed", {{"dirPath", folder.string()}});
    EXPECT_EQ(ok("skills_list_installed")[0].at("enabled"), false);
    ok("skills_remove_installed_skill", {{"dirPath", folder.string()}});
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(ok("skills_list_installed"), Json::array());
}

TEST_F(Catalog, AnUpdateWhoseDownloadIsNotTheCheckedVersionKeepsTheInstalledSkill) {
    hub_.publish("acme", "tools", pdf_skill());
    ok("skills_install_from_catalog", {{"input", {{"repo", "acme/tools"}}}});
    const auto folder = personal_root() / "pdf-tools";
    // The check sees one new version; the download that follows brings another.
    hub_.publish_versions("acme", "tools",
                          {pdf_skill("skills/pdf/", "Checked version."),
                           pdf_skill("skills/pdf/", "Swapped in after the check.")});
    const auto refused =
        error("skills_update_installed", {{"input", {{"dirPath", folder.string()}}}});
    EXPECT_TRUE(refused.starts_with("The downloaded skill does not match the version just checked "
                                    "(tree hash "))
        << refused;
    EXPECT_NE(read_text(folder / "SKILL.md").find("Read PDFs carefully."), std::string::npos);
    EXPECT_EQ(personal_entries(), std::vector<std::string>{"pdf-tools"});
    EXPECT_EQ(download_leftovers(), 0u);
}

TEST_F(Catalog, ASourceThatCannotBeReadInstallsNothing) {
    hub_.fail_path("/acme/broken/zip/HEAD", 500, "boom");
    hub_.fail_path("/acme/garbage/zip/HEAD", 200, "this is not a zip archive");
    EXPECT_TRUE(error("skills_install_from_catalog", {{"input", {{"repo", "acme/broken"}}}})
                    .starts_with("Failed to download repository archive: "));
    EXPECT_TRUE(error("skills_install_from_catalog", {{"input", {{"repo", "acme/garbage"}}}})
                    .starts_with("Failed to open repository archive: "));
    EXPECT_EQ(error("skills_install_from_catalog", {{"input", {{"repo", "not a repo"}}}}),
              "Use owner/repo or https://github.com/owner/repo.");
    EXPECT_EQ(personal_entries(), std::vector<std::string>{});
    EXPECT_EQ(download_leftovers(), 0u);
}

TEST_F(Catalog, AnArchiveThatReachesOutOfItsFolderIsRefusedWhole) {
    using tarn::testing::ArchiveEntry;
    const std::vector<std::vector<ArchiveEntry>> archives = {
        {{.name = "top/SKILL.md", .content = "---\nname: a\n---\n"},
         {.name = "top/../../escaped.txt", .content = "x"}},
        {{.name = "top/SKILL.md", .content = "---\nname: a\n---\n"},
         {.name = (home_.path() / "absolute.txt").string(), .content = "x"}},
        {{.name = "top/SKILL.md", .content = "---\nname: a\n---\n"},
         {.name = "top/out", .kind = ArchiveEntry::Kind::Symlink, .link = "../../.."}},
    };
    for (const auto& entries : archives) {
        hub_.publish_entries("acme", "evil", entries);
        const auto failure =
            error("skills_install_from_catalog", {{"input", {{"repo", "acme/evil"}}}});
        EXPECT_TRUE(failure.starts_with("Failed to extract archive entry: ")) << failure;
    }
    EXPECT_EQ(personal_entries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(home_.path() / "absolute.txt"));
    EXPECT_EQ(download_leftovers(), 0u);
}

TEST_F(Catalog, AnInstallKilledHalfWayIsNeverListedAndTheOldVersionStays) {
    hub_.publish("acme", "tools", pdf_skill());
    ok("skills_install_from_catalog", {{"input", {{"repo", "acme/tools"}}}});
    // What a killed install or update leaves: hidden staging and backup folders, whole or not.
    fs::create_directories(personal_root() / ".pdf-tools.staging-1" / "x");
    std::ofstream(personal_root() / ".pdf-tools.staging-1" / "SKILL.md") << "---\nname: half\n";
    fs::create_directories(personal_root() / ".pdf-tools.update-2");
    std::ofstream(personal_root() / ".pdf-tools.update-2" / "SKILL.md") << "half";
    const Json list = ok("skills_list_installed");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("dirPath"), (personal_root() / "pdf-tools").string());
    EXPECT_NE(list[0].at("skillContent").get<std::string>().find("Read PDFs carefully."),
              std::string::npos);
}

TEST_F(Catalog, SourcesListSaveRefreshAndRemove) {
    const Json builtins = ok("skills_catalog_get_sources");
    ASSERT_EQ(builtins.size(), 4u);
    EXPECT_EQ(builtins[0].at("id"), "skills-sh-public");
    EXPECT_EQ(builtins[1].at("authStatus"), "missing");
    EXPECT_EQ(builtins[3].at("label"), "Installed");
    EXPECT_TRUE(builtins[3].at("repoUrl").is_null());

    EXPECT_TRUE(error("skills_catalog_save_source", {{"input", {{"repo", "acme/none"}}}})
                    .starts_with("Failed to download repository archive: "));
    EXPECT_EQ(ok("skills_catalog_get_sources").size(), 4u);

    hub_.publish("acme", "tools", pdf_skill());
    const Json saved = ok("skills_catalog_save_source",
                          {{"input", {{"repo", "acme/tools"}, {"label", " Mine "}}}});
    EXPECT_EQ(saved.at("refreshed"), true);
    EXPECT_EQ(saved.at("source").at("label"), "Mine");
    EXPECT_EQ(saved.at("source").at("kind"), "github_custom");
    ASSERT_EQ(saved.at("skills").size(), 1u);
    EXPECT_EQ(saved.at("skills")[0].at("packageRef"), "acme/tools@skills/pdf");
    const std::string id = saved.at("source").at("id");

    hub_.fail_path("/acme/tools/zip/HEAD", 404, "gone");
    const Json refreshed = ok("skills_catalog_refresh_source_skills", {{"sourceId", id}});
    EXPECT_EQ(refreshed.at("refreshed"), false);
    EXPECT_EQ(refreshed.at("skills").size(), 1u);
    EXPECT_TRUE(refreshed.at("lastError")
                    .get<std::string>()
                    .starts_with("Failed to download repository archive: "));
    EXPECT_EQ(ok("skills_catalog_list_source_skills", {{"sourceId", id}}).at("lastError"),
              refreshed.at("lastError"));

    EXPECT_EQ(error("skills_catalog_remove_source", {{"sourceId", "local-filesystem"}}),
              "Skill source was not found.");
    EXPECT_EQ(ok("skills_catalog_remove_source", {{"sourceId", id}}), Json(nullptr));
    EXPECT_EQ(error("skills_catalog_remove_source", {{"sourceId", id}}),
              "Skill source was not found.");
}

TEST_F(Catalog, GithubInstallWithATokenCopiesTheSkillWhole) {
    hub_.publish("acme", "tools", pdf_skill());
    const Json result =
        ok("tool_install_skill_from_github", {{"input",
                                               {{"repo", "https://github.com/acme/tools"},
                                                {"skill_path", "pdf"},
                                                {"token", "ghp-secret"}}}});
    const auto folder = personal_root() / "tools";
    EXPECT_EQ(result, (Json{{"success", true},
                            {"output", "Installed skill 'pdf-tools' to " + folder.string()},
                            {"installed_path", folder.string()}}));
    EXPECT_TRUE(fs::exists(folder / "reference.md"));
    const auto requests = hub_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, "/repos/acme/tools/zipball");
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer ghp-secret");

    EXPECT_EQ(error("tool_install_skill_from_github", {{"input", {{"repo", "acme/tools"}}}}),
              "A skill already exists at that path. Set overwrite=true to replace it.");
    hub_.fail_path("/repos/acme/tools/zipball", 500, "down");
    EXPECT_TRUE(error("tool_install_skill_from_github",
                      {{"input", {{"repo", "acme/tools"}, {"overwrite", true}}}})
                    .starts_with("Failed to fetch repository: "));
    // The failed overwrite kept the installed skill.
    EXPECT_TRUE(fs::exists(folder / "SKILL.md"));
    EXPECT_EQ(personal_entries(), std::vector<std::string>{"tools"});
}

} // namespace
} // namespace tarn::skills::testing
