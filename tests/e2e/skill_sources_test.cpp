/*
 * Takes a user's own skill sources through the Skills screen, with a loopback server standing in
 * for GitHub. A repository published on the fake is added through the form, its skills are listed,
 * and one is installed and looked at. The tests check each step by the exact text on the page, and
 * by the database or the disk where the result has to last. Environment variables point the app at
 * the fake server and at a script that replaces the desktop's folder opener.
 */
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/fake_skills_hub.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// Maps paths in the repository to file contents. The folder is called pdf but the header names the
// skill pdf-tools, and it is the header's name that the page and the installed folder use.
const std::map<std::string, std::string> kPdfSkill = {
    {"skills/pdf/SKILL.md",
     "---\nname: pdf-tools\ndescription: Work with PDF files\n---\n\nRead PDFs page by page.\n"},
    {"skills/pdf/reference.md", "Use pdftotext.\n"}};

// A desktop file manager that only notes which folder it was asked to show.
fs::path fake_opener(const fs::path& folder) {
    // The script must be called xdg-open to be found in place of the real one. It writes its first
    // argument without a line break, so the file holds exactly the path. The output path stands in
    // single quotes in the script, so the folder's path must not contain one.
    const auto script = folder / "xdg-open";
    testing::write_file(script, fmt::format("#!/bin/sh\nprintf '%s' \"$1\" > '{}'\n",
                                            (folder / "opened").string()));
    // Includes the right to execute, without which the script could not be started by name.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// The user's own GitHub skill sources, GitHub being a loopback fake; the desktop's opener is a
// script on PATH.
class SkillSources : public ChatAppTest {
protected:
    // Runs kFormHelpers before anything else; the tests call wait_text, which needs
    // window.__forms, after this.
    void open_skills() {
        evaluate(kFormHelpers);
        chat().click_in(".main-header", "Skills");
        chat().wait_for("document.querySelector('.skill-sources') !== null");
    }
    // Waits until the element's whole text equals the given one; a part is not enough. Dumping
    // both strings as JSON gives quoted JavaScript literals, so selectors with either kind of
    // quote can be passed.
    void wait_text(const std::string& selector, const std::string& text) {
        chat().wait_for(fmt::format("window.__forms.text({}) === {}", Json(selector).dump(),
                                    Json(text).dump()));
    }

    // Members are built in the order they are declared, and this order is needed: the script is
    // written into bin_, and addresses_ reads the server's URL and the folder's path. Putting that
    // folder first on PATH makes the script win over an installed xdg-open.
    testing::FakeSkillsHub hub_;
    testing::TempDir bin_{"tarn-opener"};
    fs::path opener_ = fake_opener(bin_.path());
    testing::ScopedEnv addresses_{
        {"VESKTARN_GITHUB_API_URL", hub_.url()},
        {"VESKTARN_GITHUB_CODELOAD_URL", hub_.url()},
        {"VESKTARN_SKILLS_DIRECTORY_URL", hub_.url()},
        {"PATH", bin_.path().string() + ":" + std::getenv("PATH")}};
};

TEST_F(SkillSources, ARepositoryIsAddedListedRefreshedInstalledFromAndRemoved) {
    hub_.publish("acme", "tools", kPdfSkill);
    open_skills();

    // A blank repository and one GitHub does not have are refused; the draft stays.
    click(".skill-sources__form", "Add source");
    wait_text(".skill-sources [role=alert]",
              "Enter a GitHub repository like owner/repo or paste its URL.");
    type("sourceRepo", "acme/missing");
    click(".skill-sources__form", "Add source");
    // The alert from the blank form may still be showing, so the wait asks for one with a
    // different beginning. Accepting any alert would let the old one pass for the answer about
    // acme/missing.
    chat().wait_for("(() => { const alert = document.querySelector('.skill-sources [role=alert]');"
                    " return alert && !alert.innerText.startsWith('Enter a GitHub'); })()");
    EXPECT_EQ(evaluate("return document.querySelector('[name=sourceRepo]').value;"),
              "acme/missing");
    // Neither refusal may leave a source behind in the database.
    EXPECT_EQ(chat().sql("SELECT id FROM skills_catalog_sources").size(), 0U);

    type("sourceRepo", "acme/tools");
    type("sourceLabel", "Acme tools");
    click(".skill-sources__form", "Add source");
    wait_text("[data-source='acme/tools'] .skill-sources__status", "1 skill found.");
    wait_text(".skills-screen__notice", "Acme tools: 1 skill found.");
    // A successful add empties the field, while the refused one above kept its text.
    EXPECT_EQ(evaluate("return document.querySelector('[name=sourceRepo]').value;"), "");

    // The source's skill, opened before it is installed, then installed from its detail.
    chat().wait_for("document.querySelector('[data-source-skill=\"pdf-tools\"]') !== null");
    // In these selectors data-source-skill marks a skill listed from a source, and data-skill
    // marks an installed one. The same skill can appear as both.
    click("[data-source-skill='pdf-tools']", "Details");
    chat().wait_for("document.querySelector('.skills-detail')?.innerText"
                    ".includes('Read PDFs page by page.')");
    click(".skills-detail", "Install");
    // Compares just the beginning, as the message goes on with a destination that the test does
    // not fix.
    chat().wait_for("document.querySelector('.skills-screen__notice')?.textContent"
                    ".startsWith(\"Installed skill 'pdf-tools' to \")");
    chat().wait_for("document.querySelector('[data-skill=\"pdf-tools\"]') !== null");
    const Json installed = chat().sql("SELECT source_id FROM skills_installed_metadata");
    ASSERT_EQ(installed.size(), 1U) << installed;
    const Json source = chat().sql("SELECT id FROM skills_catalog_sources");
    ASSERT_EQ(source.size(), 1U) << source;
    // The installed skill remembers which source it came from by that source's id.
    EXPECT_EQ(installed[0]["source_id"], source[0]["id"]);

    // The repository gains a skill: a refresh lists it.
    auto grown = kPdfSkill;
    // Adds a second skill beside the first, so the count goes from "1 skill" to "2 skills" and the
    // text must change to the plural.
    grown["skills/csv/SKILL.md"] = "---\nname: csv-tools\ndescription: Tables\n---\n\nUse csv.\n";
    hub_.publish("acme", "tools", grown);
    click("[data-source='acme/tools'] .skill-sources__actions", "Refresh");
    wait_text(".skills-screen__notice", "Acme tools: 2 skills found.");
    wait_text("[data-source='acme/tools'] .skill-sources__status", "2 skills found.");
    chat().wait_for("document.querySelector('[data-source-skill=\"csv-tools\"]') !== null");
    save_screenshot("skill-sources");

    // A refresh GitHub cannot answer keeps the listed skills and says why.
    hub_.fail_path("/acme/tools/zip/HEAD", 500, "boom");
    click("[data-source='acme/tools'] .skill-sources__actions", "Refresh");
    // The reason after the colon is left open; the test asks just that the failure is shown on the
    // source itself.
    chat().wait_for("document.querySelector('[data-source=\"acme/tools\"] "
                    ".skill-sources__status')?.innerText.startsWith('Last refresh failed: ')");
    // csv-tools came with the previous refresh, so its presence after the failure shows that the
    // latest good list is the one kept.
    chat().wait_for("document.querySelector('[data-source-skill=\"csv-tools\"]') !== null");

    click("[data-source='acme/tools'] .skill-sources__actions", "Remove");
    chat().wait_for("document.querySelector('[data-source=\"acme/tools\"]') === null");
    wait_text(".skills-screen__notice", "Removed the source Acme tools.");
    EXPECT_EQ(chat().sql("SELECT id FROM skills_catalog_sources").size(), 0U);
    // The installed skill stays.
    chat().wait_for("document.querySelector('[data-skill=\"pdf-tools\"]') !== null");
}

TEST_F(SkillSources, AnInstalledSkillShowsItsFilesAndOpensItsFolder) {
    hub_.publish("acme", "tools", kPdfSkill);
    open_skills();
    type("sourceRepo", "acme/tools");
    click(".skill-sources__form", "Add source");
    chat().wait_for("document.querySelector('[data-source-skill=\"pdf-tools\"]') !== null");
    // Installs straight from the list, without opening the detail first as the other test does.
    click("[data-source-skill='pdf-tools']", "Install");
    chat().wait_for("document.querySelector('[data-skill=\"pdf-tools\"]') !== null");

    click("[data-skill='pdf-tools']", "Details");
    chat().wait_for("document.querySelector('.skills-installed-detail')?.innerText"
                    ".includes('Read PDFs page by page.')");
    const Json files = evaluate(
        "return [...document.querySelectorAll('.skills-installed-detail [aria-label=Files] li')]"
        ".map((item) => item.innerText);");
    // The arrays are compared in order, so SKILL.md has to come first.
    EXPECT_EQ(files, Json::array({"SKILL.md (text)", "reference.md (text)"}));
    const auto shown =
        evaluate("return document.querySelector('.skills-installed-detail .skills-detail__source')"
                 ".innerText;")
            .get<std::string>();
    // The start of the path depends on where skills are installed; its last part is the skill's
    // name, not the repository's folder pdf.
    EXPECT_TRUE(shown.ends_with("/pdf-tools")) << shown;

    save_screenshot("installed-skill-detail");
    click(".skills-installed-detail", "Open folder");
    wait_text(".skills-screen__notice", "Opened the folder of pdf-tools.");
    // The opener is a separate process, so its file may appear later than the notice on the page.
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(bin_.path() / "opened"); }));
    const fs::path opened = testing::read_file(bin_.path() / "opened");
    // The file's whole content is taken as the path; a line break at its end would become part of
    // the name and fail this check.
    EXPECT_EQ(opened.filename(), "pdf-tools");
    // Shows that the folder handed to the opener really exists and holds the skill's other file as
    // well as SKILL.md.
    EXPECT_TRUE(fs::exists(opened / "reference.md")) << opened;
}

} // namespace
} // namespace tarn::e2e
