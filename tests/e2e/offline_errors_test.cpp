/*
 * Starts the program while the services it downloads from or searches are down, then lets them
 * return. Each test triggers an action, waits for a failure that names the service and offers
 * Retry, brings that service's port back in front of a local fake, presses Retry and expects
 * success with the failure gone. The fakes' files and the environment variables have to be in
 * place before the base fixture's SetUp.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "fakes/fake_skills_hub.hpp"
#include "fakes/outage_port.hpp"
#include "support/files.hpp"
#include "support/installed_embedding_model.hpp"
#include "support/runtime_releases.hpp"
#include "skill_search.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// The outside services a fresh install reaches, each behind a port that is down until the test
// brings the network back; set before the program starts.
class Offline : public ChatAppTest {
protected:
    void SetUp() override {
        const Json table = testing::InstalledEmbeddingModel::write_files(files_.path(), {});
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the program can read it.
        std::ofstream(files_.path() / "assets.json") << table.dump();
        for (const auto& asset : table) {
            const std::string path = asset["path"];
            // The hub serves the same bytes that the asset table was written for, so a download
            // after the outage matches its table entry.
            hub_.put("BAAI/bge-small-en-v1.5", path,
                     {.content = testing::read_file(files_.path() / path)});
        }
        // Comes last, after the asset table and the hub's files are ready.
        ChatAppTest::SetUp();
    }

    // Waits until the failure inside `scope` says that `service` could not be reached, after
    // the failure's own sentence `lead`, and offers Retry.
    void wait_for_unreachable(const std::string& scope, const std::string& lead,
                              const std::string& service) {
        // `lead` comes without its full stop. With "Failed to check for Local AI updates" and
        // "GitHub" the text begins "Failed to check for Local AI updates. GitHub could not be
        // reached."
        const std::string text =
            lead + ". " + service +
            " could not be reached. Check the internet connection, then retry.";
        // While there is no notice the first comparison is false and && stops there, so the later
        // lookups never run on null. The button must also be enabled, because the tests press it
        // next.
        chat().wait_for(fmt::format("(() => {{ const notice = document.querySelector({});"
                                    " return notice?.querySelector('p')?.textContent === {}"
                                    " && notice.querySelector('button')?.textContent === 'Retry'"
                                    " && !notice.querySelector('button').disabled; }})()",
                                    Json(scope + " [data-failure=unreachable]").dump(),
                                    Json(text).dump()));
        // Looks at all visible text in `scope`, not just the notice. The wait above has already
        // shown that the element exists.
        EXPECT_EQ(evaluate(fmt::format("return document.querySelector({}).innerText"
                                       ".includes('http');",
                                       Json(scope).dump())),
                  false)
            << "no raw address is shown";
    }

    testing::TempDir files_{"tarn-offline-files"};
    testing::RuntimeReleases releases_;
    testing::FakeHuggingFaceHub hub_;
    testing::FakeSkillsHub skills_;
    testing::OutagePort github_api_;
    testing::OutagePort hub_port_;
    testing::OutagePort skills_port_;
    // Declared after the ports, fakes and files because its initialiser uses them. Members are
    // built before SetUp runs, so the variables are set in time. GitHub's web address leads
    // directly to the fake; its API address is the one behind an outage port.
    testing::ScopedEnv addresses_{
        {"VESKTARN_GITHUB_API_URL", github_api_.url("")},
        {"VESKTARN_GITHUB_URL", releases_.web_url()},
        {"VESKTARN_HF_URL", hub_port_.url("")},
        {"VESKTARN_SEMANTIC_SEARCH_ASSETS", (files_.path() / "assets.json").string()},
        {"VESKTARN_SKILLS_DIRECTORY_URL", skills_port_.url("")}};
};

TEST_F(Offline, LocalAiSaysGithubCouldNotBeReachedAndInstallsOnRetry) {
    // The release is published before the first attempt, so the outage alone accounts for the
    // failure.
    releases_.publish_llamacpp(
        "b6123",
        testing::archive_bytes(testing::write_tar_gz, testing::llamacpp_release_entries()));
    chat().click_in(".main-header", "Settings");
    chat().click_in("[aria-label='Local AI']", "Install");
    wait_for_unreachable("[aria-label='Local AI']", "Failed to check for Local AI updates",
                         "GitHub");

    // The program keeps the port's address it was given at the start; what changes is that the
    // port now leads to the fake API.
    github_api_.come_back(releases_.api_url());
    chat().click_in("[aria-label='Local AI'] [data-failure=unreachable]", "Retry");
    chat().wait_for("document.querySelector('[aria-label=\"Local AI\"] "
                    "[data-field=runtime-state]')?.textContent === 'Stopped'");
    // querySelector returns null when no alert is left, which arrives here as an empty Json.
    EXPECT_EQ(evaluate("return document.querySelector('[aria-label=\"Local AI\"] "
                       "[role=alert]');"),
              Json());
}

TEST_F(Offline, SemanticSearchSaysHuggingFaceCouldNotBeReachedAndInstallsOnRetry) {
    const std::string row = "[data-service=\"semantic-search\"]";
    chat().click_in(".main-header", "Settings");
    chat().click_in(row, "Install or update");
    // The sentence names the file, so this expects config.json to be the download that fails.
    wait_for_unreachable(row, "Failed to download config.json", "Hugging Face");

    hub_port_.come_back(hub_.url());
    chat().click_in(row + " [data-failure=unreachable]", "Retry");
    chat().wait_for(
        fmt::format("document.querySelector({})?.innerText.includes('Semantic Search is ready.')",
                    Json(row).dump()));
    // The success text alone would not show that the old failure has gone, so its absence is
    // checked separately.
    EXPECT_EQ(evaluate(fmt::format("return document.querySelector({}) === null;",
                                   Json(row + " [data-failure=unreachable]").dump())),
              true);
}

TEST_F(Offline, SkillsSearchSaysTheDirectoryCouldNotBeReachedAndFindsOnRetry) {
    // The result is later found by source and skillId joined with "@": "acme/tools" and "pdf" give
    // "acme/tools@pdf". The name "pdf-tools" plays no part in that key.
    skills_.set_listing(
        Json::parse(R"({"skills": [{"source": "acme/tools", "skillId": "pdf", "name": "pdf-tools",)"
                    R"( "description": "Work with PDF files", "installs": 3}]})"));
    chat().click_in(".main-header", "Skills");
    set_skill_search(chat(), "pdf");
    chat().click_in(".skills-screen__search", "Search");
    wait_for_unreachable(".skills-screen", "Failed to search Skills Directory", "Skills Directory");

    skills_port_.come_back(skills_.url());
    // Retry must repeat the search with the term already entered, since the test does not type it
    // again.
    chat().click_in(".skills-screen [data-failure=unreachable]", "Retry");
    chat().wait_for("document.querySelector('[data-package=\"acme/tools@pdf\"]') !== null");
    EXPECT_EQ(evaluate("return document.querySelector('.skills-screen [role=alert]');"), Json());
}

} // namespace
} // namespace tarn::e2e
