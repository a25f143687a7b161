/*
 * Exercises the local model runtime through Settings and the chat: installing, starting and
 * stopping it, changing its settings and downloading models for it. Fake release and model servers
 * belong to the fixtures, which publish their addresses in environment variables. Results are
 * checked in the page's text, in the files under `.vesktarn` and, for the runtime itself, in the
 * process list. What a server is to offer is published before the step that asks for it.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "chat_app_test.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "support/files.hpp"
#include "support/runtime_releases.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// The processes whose command starts with `executable`, read from /proc.
int processes_running(const fs::path& executable) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::string first;
        // `cmdline` separates arguments with NUL bytes, so reading up to the first one gives the
        // program as it was started. Entries of /proc that are not processes have no such file,
        // and a process may end during the walk; both fail to open and are skipped. The whole
        // argument has to equal the path, so the same program started by another path is not
        // counted.
        if (file && std::getline(file, first, '\0') && first == executable.string()) {
            ++count;
        }
    }
    return count;
}

class LocalAi : public ChatAppTest {
protected:
    testing::RuntimeReleases releases_;
    // Has to be declared after `releases_`: members are built in order, and this one reads the
    // server's addresses. On teardown the variables go before the server they point to.
    testing::ScopedEnv github_{{"VESKTARN_GITHUB_API_URL", releases_.api_url()},
                               {"VESKTARN_GITHUB_URL", releases_.web_url()}};

    fs::path state() { return fs::path(session().environment().at("HOME")) / ".vesktarn"; }
    void wait_for_state(const std::string& text) {
        // `Json(text).dump()` turns the text into a quoted and escaped JavaScript string. The `?.`
        // makes the condition false, not an error, while the section is not on the page yet.
        chat().wait_for(fmt::format("document.querySelector('[aria-label=\"Local AI\"] "
                                    "[data-field=runtime-state]')?.textContent === {}",
                                    Json(text).dump()));
    }
};

TEST_F(LocalAi, TheWindowInstallsStartsChatsWithAndStopsItsOwnRuntime) {
    releases_.publish_llamacpp(
        "b6123",
        testing::archive_bytes(testing::write_tar_gz, testing::llamacpp_release_entries()));
    chat().click_in(".main-header", "Settings");
    wait_for_state("Not installed");
    chat().click_in("[aria-label='Local AI']", "Install");
    wait_for_state("Stopped");
    // `processes_running` compares with this same path below, so the count of 1 also shows that
    // the runtime was started from the installed file.
    const fs::path binary = state() / "local-ai/llama-cpp/vesk-tarn-ai-cpp";
    EXPECT_TRUE(fs::exists(binary));

    // The file is written to disk without the application taking part; the reload makes the page
    // list the models afresh.
    testing::write_file(state() / "models-llamacpp/tiny.gguf", "gguf");
    reload();
    chat().wait_for_main_screen();
    chat().click_in(".main-header", "Settings");
    chat().wait_for("document.querySelector('[data-model=\"tiny.gguf\"]') !== null");
    chat().click_in("[aria-label='Local AI']", "Start");
    wait_for_state("Running");
    EXPECT_EQ(processes_running(binary), 1);
    chat().click_in(".settings-view", "← Back to chat");

    // The row goes straight into the database, so the page is reloaded to read it. Its id,
    // `local-ai`, is the part before the colon in the `/model use` command below.
    chat().execute("INSERT INTO providers (id, name, type, base_url, sort_order, hidden) VALUES "
                   "('local-ai', 'Local AI', 'openai', 'http://127.0.0.1:11454/v1', 1, 0)");
    reload();
    chat().wait_for_main_screen();
    chat().send("/ai");
    chat().wait_for("document.body.innerText.includes('State: Running')");
    chat().send("/model use local-ai:tiny.gguf");
    chat().wait_for("document.body.innerText.includes('Using Local AI - tiny.gguf now.')");
    // The answer repeats the prompt, which shows that the text travelled to the runtime and back.
    chat().send_and_wait_for_answer("hello there", "Stand-in reply to: hello there");

    chat().click_in(".main-header", "Settings");
    chat().click_in("[aria-label='Local AI']", "Stop");
    wait_for_state("Stopped");
    // Shows that the program itself ended, beyond the label on the page.
    EXPECT_EQ(processes_running(binary), 0);
}

// The runtime settings form keeps what the backend saved across a reopening of Settings, and a
// value the backend refuses shows its error and changes nothing.
TEST_F(LocalAi, TheRuntimeSettingsKeepAChangedContextLengthAndRefuseABadOne) {
    // Has to run before the first `window.__forms` call below, and again after a reload if one is
    // ever added, since a new page starts without it.
    evaluate(kFormHelpers);
    const auto context_length_is = [this](std::string_view value) {
        chat().wait_for(
            fmt::format("document.querySelector('[name=\"context_length\"]')?.value === {}",
                        Json(value).dump()));
    };
    chat().click_in(".main-header", "Settings");
    // The field starts out empty, so a later `8192` can come only from the save in this test.
    context_length_is("");
    chat().wait_for("window.__forms.type('context_length', '8192')");
    chat().click_in(".local-ai-runtime-settings", "Save runtime settings");
    chat().wait_for("window.__forms.text('.local-ai-runtime-settings__status') === "
                    "'Saved. The settings apply when the runtime next starts.'");

    // The first click leaves Settings and the second opens it again, so the form is built anew and
    // has to fetch its value.
    chat().click_in(".main-header", "Settings");
    chat().click_in(".main-header", "Settings");
    context_length_is("8192");

    chat().wait_for("window.__forms.type('context_length', 'lots')");
    chat().click_in(".local-ai-runtime-settings", "Save runtime settings");
    chat().wait_for("document.querySelector('.local-ai-runtime-settings [role=alert]') !== null");
    // Asks the backend, because the field on the page holds what was typed and cannot tell whether
    // `lots` replaced the stored number.
    const ScriptOutcome saved = invoke("get_local_ai_runtime_settings");
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(saved.value["context_length"], 8192) << saved.value;
}

class LocalAiWithModelHub : public LocalAi {
protected:
    // Declared before `hub_address_`, which reads its address.
    testing::FakeHuggingFaceHub hub_;
    testing::ScopedEnv hub_address_{{"VESKTARN_HF_URL", hub_.url()}};
};

TEST_F(LocalAiWithModelHub, ModelInstallInTheChatPullsTheRecommendedModelAndStartsTheRuntime) {
    // The chat command below gives just `gemma 4`, so this repository and file have to be the ones
    // the application picks for that name.
    const std::string repo = "unsloth/gemma-4-E2B-it-GGUF";
    const std::string file = "gemma-4-E2B-it-Q4_K_M.gguf";
    hub_.put(repo, file, {.content = "gguf weights", .etag = "\"gemma\""});
    releases_.publish_llamacpp(
        "b6123",
        testing::archive_bytes(testing::write_tar_gz, testing::llamacpp_release_entries()));
    chat().click_in(".main-header", "Settings");
    chat().click_in("[aria-label='Local AI']", "Install");
    wait_for_state("Stopped");
    chat().click_in(".settings-view", "← Back to chat");

    chat().send("/model install gemma 4");
    chat().wait_for("document.body.innerText.includes('Installed Gemma 4.')");
    // Start was not pressed in this test: the install command brings the runtime up by itself.
    chat().wait_for("document.body.innerText.includes('State: Running')");
    EXPECT_EQ(testing::read_file(state() / "models-llamacpp" / repo / file), "gguf weights");
    EXPECT_EQ(processes_running(state() / "local-ai/llama-cpp/vesk-tarn-ai-cpp"), 1);
}

TEST_F(LocalAiWithModelHub, TheInstallerFindsAHubModelAndDownloadsItsBestFileWithVisibleProgress) {
    const std::string repo = "bartowski/Tiny-Chat-GGUF";
    // Fills 4 MiB with bytes that differ by position, so that a lost, repeated or misplaced piece
    // shows in the comparison. The product alone would repeat after 256 bytes; the quotient shifts
    // it. Byte 0 is 0, byte 1 is 37, and byte 512 is 1 where the product alone would give 0 again.
    std::string weights(4 * 1024 * 1024, '\0');
    for (std::size_t index = 0; index < weights.size(); ++index) {
        weights[index] = static_cast<char>((index * 37 + index / 509) & 0xff);
    }
    hub_.put(repo, "Tiny-Chat-Q8_0.gguf", {.content = "eight bits"});
    hub_.put(repo, "Tiny-Chat-Q4_K_M.gguf", {.content = weights, .etag = "\"tiny\""});
    // At 128 KiB per 40 ms, 4 MiB take 32 steps, or about 1.3 seconds, which leaves time to see
    // the bar part way.
    hub_.pace(128 * 1024, 40ms);
    chat().execute("INSERT INTO providers (id, name, type, base_url, sort_order, hidden) VALUES "
                   "('local-ai', 'Local AI', 'openai', 'http://127.0.0.1:11454', 1, 0)");
    reload();
    chat().wait_for_main_screen();
    chat().click_in(".main-header", "Settings");
    // Finds the row by its name first, since other providers may have an Edit button too. It
    // answers false until the button exists, so the wait tries again.
    chat().wait_for("(() => { const row = [...document.querySelectorAll('.provider-row')].find("
                    "(candidate) => candidate.querySelector('.provider-row-name')?.innerText === "
                    "'Local AI'); const edit = row && [...row.querySelectorAll('button')].find("
                    "(button) => button.innerText.trim() === 'Edit'); edit?.click(); "
                    "return edit !== undefined; })()");
    chat().click_in("[aria-label='Providers']", "Install...");

    chat().wait_for("document.querySelector('.model-id-field') !== null");
    // Frameworks such as React watch the field's own `value` and can miss a plain assignment; the
    // prototype's setter followed by a bubbling `input` event looks like typing to them.
    evaluate("const field = document.querySelector('.model-id-field');"
             "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')"
             ".set.call(field, 'tiny-chat');"
             "field.dispatchEvent(new Event('input', { bubbles: true }));");
    const std::string best = repo + "/Tiny-Chat-Q4_K_M.gguf";
    // Quoted twice: here the id, with its slash and dots, becomes a string inside the CSS
    // selector, and below the whole selector becomes a JavaScript string.
    const std::string result = fmt::format("[data-install-id={}] button", Json(best).dump());
    chat().wait_for("document.body.innerText.includes('Matching models')");
    chat().wait_for(fmt::format("document.querySelector({}) !== null", Json(result).dump()));
    evaluate(fmt::format("document.querySelector({}).click();", Json(result).dump()));
    chat().click_in(".model-installer", "Download");

    chat().wait_for(
        "document.body.innerText.includes('Download started. Progress and controls are right "
        "here.')");
    // Both bounds are strict, so neither a bar that has not moved nor a full one passes.
    chat().wait_for("(() => { const bar = document.querySelector('.download-job progress');"
                    " return bar !== null && bar.value > 0 && bar.value < 1; })()");
    chat().wait_for("document.body.innerText.includes(' MB / 4.0 MB')");
    chat().wait_for(
        "document.body.innerText.includes('Download finished. The model is ready to use.')");
    EXPECT_EQ(testing::read_file(state() / "models-llamacpp" / best), weights)
        << "the chosen file on disk is the hub's, byte for byte";
    // The hub offered this file too; its absence shows that the rest of the repository was not
    // fetched along with the chosen one.
    EXPECT_FALSE(fs::exists(state() / "models-llamacpp" / repo / "Tiny-Chat-Q8_0.gguf"));
}

} // namespace
} // namespace tarn::e2e
