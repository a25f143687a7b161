/*
 * Installs a skill from a loopback hub through the catalog screen, switches it off and on, then
 * has a scripted model read it in a conversation. The fixture leads the GitHub and directory
 * addresses to the fake, so whatever the test body publishes is what the search and the install
 * find. The outcome is checked in the page, in the database row, in the tool results and in the
 * request sent to the model, which ties the installed files to what the model is told.
 */
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/fake_skills_hub.hpp"
#include "scripted_tool_turns.hpp"
#include "skill_search.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// The catalog's remote side on loopback, set before the program starts.
class Skills : public ChatAppTest {
protected:
    // The lookup and the click sit inside the awaited expression: a row not drawn yet gives false
    // and is tried again, while true straight after the click ends the wait, so the box is not
    // toggled back.
    void click_checkbox(const std::string& skill) {
        chat().wait_for(fmt::format("(() => {{ const box = document.querySelector("
                                    "'[data-skill=\"{}\"] input[type=checkbox]');"
                                    " if (!box) return false; box.click(); return true; }})()",
                                    skill));
    }

    // Declared before addresses_, which reads hub_.url() while it is being built.
    testing::FakeSkillsHub hub_;
    testing::ScopedEnv addresses_{{"VESKTARN_GITHUB_API_URL", hub_.url()},
                                  {"VESKTARN_GITHUB_CODELOAD_URL", hub_.url()},
                                  {"VESKTARN_SKILLS_DIRECTORY_URL", hub_.url()}};
};

TEST_F(Skills, ASkillInstalledFromTheCatalogScreenIsReadByTheModel) {
    hub_.publish("acme", "tools",
                 {{"skills/pdf/SKILL.md", "---\nname: pdf-tools\ndescription: Work with PDF files\n"
                                          "---\n\nAlways read PDFs page by page.\n"},
                  {"skills/pdf/reference.md", "Use pdftotext.\n"}});
    hub_.set_listing(
        Json::parse(R"({"skills": [{"source": "acme/tools", "skillId": "pdf", "name": "pdf-tools",)"
                    R"( "description": "Work with PDF files", "installs": 3}]})"));

    chat().click_in(".main-header", "Skills");
    set_skill_search(chat(), "pdf");
    chat().click_in(".skills-screen__search", "Search");
    chat().click_in("[data-package='acme/tools@pdf']", "Details");
    chat().wait_for("document.querySelector('.skills-detail')?.innerText"
                    ".includes('Always read PDFs page by page.')");
    chat().click_in(".skills-detail", "Install");
    chat().wait_for("document.querySelector('[data-skill=\"pdf-tools\"]') !== null");
    chat().wait_for("document.querySelector('.skills-screen__notice')?.textContent"
                    ".startsWith(\"Installed skill 'pdf-tools' to \")");

    // The state is awaited between the two clicks, so the second click acts on a box that has
    // really changed. The skill ends up enabled, as the later steps need.
    click_checkbox("pdf-tools");
    chat().wait_for(
        "document.querySelector('[data-skill=\"pdf-tools\"] input')?.checked === false");
    click_checkbox("pdf-tools");
    chat().wait_for("document.querySelector('[data-skill=\"pdf-tools\"] input')?.checked === true");
    const Json rows = chat().sql("SELECT enabled, package_ref FROM skills_installed_metadata");
    ASSERT_EQ(rows.size(), 1U) << rows;
    EXPECT_EQ(rows[0]["enabled"], 1);
    // The reference holds the folder inside the repository, while the listing's skillId gives the
    // shorter data-package 'acme/tools@pdf' clicked above.
    EXPECT_EQ(rows[0]["package_ref"], "acme/tools@skills/pdf");
    chat().click_in(".main-header", "Skills");

    open_tool_conversation(
        chat(), provider(),
        {tool_step({tool_call("call_load", "search_tools", {{"query", "skill"}, {"limit", 10}})}),
         tool_step({tool_call("call_read", "read_skill", {{"skill", "pdf-tools"}})}),
         text_reply("I will read it page by page.")});
    chat().send("Summarise report.pdf");
    chat().wait_for("document.body.innerText.includes('I will read it page by page.')");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    // Two of the three scripted turns call a tool, so read_skill is at index 1.
    ASSERT_EQ(calls.size(), 2U) << calls;
    EXPECT_EQ(calls[1]["name"], "read_skill");
    EXPECT_NE(calls[1]["result"].get<std::string>().find("Always read PDFs page by page."),
              std::string::npos)
        << calls[1];
    const auto bodies = chat_request_bodies();
    EXPECT_NE(bodies.back().find("- **/pdf-tools**: Work with PDF files"), std::string::npos);
}

} // namespace
} // namespace tarn::e2e
