/*
 * Takes the application through first start, onboarding, settings and restarts, with loopback
 * fakes standing in for outside services. StartupFlow holds the shared path: wait_for_screen also
 * puts the page helpers in place, and the clicks and typed values go through them, so a test waits
 * for a screen before it acts on one. Fixtures that need a fake at startup prepare it, and the
 * environment variable leading to it, ahead of StartupFlow::SetUp. What the page shows is then
 * compared with the database rows, the keychain, files on disk and the requests the fakes
 * received.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_test.hpp"
#include "fakes/fake_extension_catalog.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "fakes/fake_model_provider.hpp"
#include "fakes/http_server.hpp"
#include "product/identity.hpp"
#include "support/chat_session.hpp"
#include "support/files.hpp"
#include "support/runtime_releases.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

// An upper limit for one wait, not a delay: a wait ends as soon as its condition holds.
constexpr auto kScreenTimeout = 30s;

// Page helpers: React reads input values through the native setter and an input event.
constexpr const char* kPageHelpers = R"JS(
    window.__e2e = {
      text: () => document.getElementById('root').innerText,
      click(label) {
        const button = [...document.querySelectorAll('button')].find(
          (candidate) => candidate.innerText.trim() === label || candidate.dataset.account === label);
        if (!button) throw new Error('no button ' + label);
        button.click();
      },
      type(name, value) {
        const input = document.querySelector(`[name="${name}"]`);
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        setter.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      },
      choose(name, value) {
        const select = document.querySelector(`select[name="${name}"]`);
        const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
        setter.call(select, value);
        select.dispatchEvent(new Event('change', { bubbles: true }));
      },
    };
)JS";

// Gives a bare expression, as wait_until takes it, whereas scripts for evaluate need a return. For
// "main" it looks for [data-screen="main"].
std::string screen_is(std::string_view screen) {
    return fmt::format("window.document.querySelector('[data-screen=\"{}\"]') !== null", screen);
}

class StartupFlow : public AppTest {
protected:
    // Waits return their outcome so that the test stops at the first screen that did not show.
    ::testing::AssertionResult wait_for_screen(std::string_view screen) {
        // This condition uses plain DOM calls because window.__e2e may not exist yet in a newly
        // loaded page.
        auto shown = session().wait_until(screen_is(screen), kScreenTimeout);
        if (!shown)
            return ::testing::AssertionFailure() << shown.error();
        // A new document starts without window.__e2e, so the helpers are put in after the screen
        // shows. After restart() a test therefore has to come through here before click() or a
        // typed value can work; running it again in the same page just replaces the object.
        evaluate(kPageHelpers);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult wait_for_text(std::string_view text) {
        // The JSON text is a quoted and escaped JavaScript string, so the apostrophe in "You're
        // in" cannot end the literal. The match is a case-sensitive substring of the rendered
        // text.
        auto shown = session().wait_until(
            fmt::format("document.getElementById('root').innerText.includes({})",
                        to_json_text(Json(text))),
            kScreenTimeout);
        if (!shown) {
            return ::testing::AssertionFailure()
                   << shown.error() << "\nthe screen reads:\n"
                   << evaluate("return document.getElementById('root').innerText;");
        }
        return ::testing::AssertionSuccess();
    }

    // The label must equal the button's whole trimmed text or its data-account value, and the
    // first match in the page wins. A missing button throws inside the page.
    void click(std::string_view label) { evaluate("window.__e2e.click(arguments[0]);", {label}); }

    // The fresh path with "Skip for now", ending on the main screen.
    ::testing::AssertionResult finish_onboarding_without_a_provider() {
        // The text after a click is awaited before the next click. "Continue" comes twice in a
        // row, and without the wait the second click could hit the button of the screen being
        // left. The first entry names std::pair so that the type of the others can be deduced.
        for (const auto& [action, expected] : {std::pair{"Get Started", "Choose Your AI Model"},
                                               {"Skip for now", "Vesk Tarn needs a capable model"},
                                               {"Continue", "Shape an assistant nobody else has"},
                                               {"Continue", "You're in"}}) {
            click(action);
            if (auto shown = wait_for_text(expected); !shown)
                return shown;
        }
        click("Let's Go");
        // The last step is awaited as a screen, which also leaves the page helpers ready for the
        // caller.
        return wait_for_screen("main");
    }

    // From the main screen, adds the OpenAI-compatible provider "Local fake" at `base_url` with a
    // test key, ending once the key shows masked.
    ::testing::AssertionResult add_provider_in_settings(const std::string& base_url) {
        click("Settings");
        click("Add provider");
        // The form has to be in the page first, since the type and choose helpers look fields up
        // by name and throw when there is none.
        if (auto shown = wait_for_text("Base URL"); !shown)
            return shown;
        evaluate("window.__e2e.choose('type', 'openai');");
        evaluate("window.__e2e.type('name', 'Local fake');");
        evaluate("window.__e2e.type('baseUrl', arguments[0]);", {base_url});
        evaluate("window.__e2e.type('apiKey', 'abcd-secret-key-wxyz');");
        click("Save");
        // The mask keeps the first and last four characters: abcd-secret-key-wxyz reads
        // abcd****wxyz. Seeing it means that the save went through and the row was drawn.
        return wait_for_text("abcd****wxyz");
    }

    // The stored provider rows, read through a SQL session of the test's own.
    Json stored_providers() {
        // The finally block closes the session even when the select fails, so a failed read does
        // not leave it open.
        const ScriptOutcome rows = run(R"JS(
            const ipc = window.__TARN_IPC__;
            const { sessionId } = await ipc.invoke('sqlite_open', {
              path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'e2e-reader' });
            try {
              return await ipc.invoke('sqlite_select', {
                sessionId, sql: 'SELECT id, name, api_key FROM providers', values: [] });
            } finally {
              await ipc.invoke('sqlite_close', { sessionId });
            }
        )JS");
        // A failed read is recorded without ending the test, and its error value is handed back as
        // if it were rows. That is why callers that index the result first assert its size.
        EXPECT_TRUE(rows.ok) << rows.value;
        return rows.value;
    }

    // The path lies under the session's own config home. The names of the files SQLite keeps
    // beside the database are made by adding a suffix to it.
    std::filesystem::path database_file() {
        return session().desktop().config_home() / "VeskTarn" / "vesk-tarn.db";
    }
};

TEST_F(StartupFlow, FirstRunShowsTheWelcomeOfOnboardingAndHidesTheSplash) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(wait_for_text("Welcome to Vesk Tarn"));
    // One reading of the page, taken once the welcome has shown, so both buttons must be there
    // together with it.
    const std::string text = evaluate("return window.__e2e.text();").get<std::string>();
    EXPECT_NE(text.find("Get Started"), std::string::npos);
    EXPECT_NE(text.find("Restore with Data Sync"), std::string::npos);
    ASSERT_TRUE(wait_for_text(fmt::format("v{}", product::kVersion)))
        << "the welcome names the version";
    // The five seconds count from when the welcome was found, not from the start of the program.
    auto splash_gone = session().wait_until("!document.getElementById('boot-splash')", 5s);
    EXPECT_TRUE(splash_gone) << splash_gone.error();
}

TEST_F(StartupFlow, FinishingTheFreshPathWithoutAProviderAlsoSkipsOnboardingNextTime) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());

    // No provider was stored on this path, so the main screen after the restart shows that
    // finishing onboarding is itself remembered.
    restart();
    ASSERT_TRUE(wait_for_screen("main"));
}

TEST_F(StartupFlow, ADatabaseThatCannotBePreparedShowsTheErrorAndTryAgainStartsOver) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    const auto database = database_file();
    // Confirms the path before it is used for damage: removing a file that does not exist reports
    // no error, so a wrong path would go unnoticed until later.
    ASSERT_TRUE(std::filesystem::exists(database));
    // SQLite keeps its write-ahead log and shared memory in the -wal and -shm files. They go
    // together with the database, so that no leftover log is paired with a different file. A
    // suffix whose file is missing is simply skipped.
    const auto remove_database = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(database.string() + suffix);
        }
    };
    // The swap is handed to restart because the file has to change between the two runs, not under
    // a program that has it open.
    restart([&] {
        remove_database();
        // 4096 bytes of 'x' lack the SQLite header, which leads to the "file is not a database"
        // error awaited below. An empty file would not do, as SQLite takes that for a new
        // database. The temporary stream closes at the end of the statement, so the bytes are on
        // disk before the program starts.
        std::ofstream(database) << std::string(4096, 'x');
    });
    ASSERT_TRUE(wait_for_screen("startup-error"));
    ASSERT_TRUE(wait_for_text("Vesk Tarn couldn't finish starting"));
    ASSERT_TRUE(wait_for_text("file is not a database"));
    const std::string text = evaluate("return window.__e2e.text();").get<std::string>();
    EXPECT_NE(text.find("Copy error"), std::string::npos);

    // The bad file has to go before the retry, which would otherwise meet the same bytes and fail
    // again.
    remove_database();
    click("Try again");
    // With the old data gone the program is back at a first run, hence onboarding and not the main
    // screen.
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(wait_for_text("Welcome to Vesk Tarn"));
    EXPECT_TRUE(std::filesystem::exists(database)) << "the retry prepared a new database";
}

TEST_F(StartupFlow, AnOpenAiCompatibleProviderAtTheFakeKeepsItsKeyInTheKeychainOnly) {
    // No environment variable is needed for this fake, because its address is typed into the
    // settings form while the program runs.
    testing::FakeModelProvider fake;
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());

    ASSERT_TRUE(add_provider_in_settings(fake.base_url()));

    const Json providers = stored_providers();
    ASSERT_EQ(providers.size(), 1U) << providers;
    EXPECT_EQ(providers[0]["name"], "Local fake");
    // Json() is null, so the column must hold NULL; an empty string would fail.
    EXPECT_EQ(providers[0]["api_key"], Json()) << "the key is not in the database";
    // The keychain entry is looked up by the provider's row id. The name can therefore change
    // without the key being lost, as the second half of the test shows.
    EXPECT_EQ(invoke("secret_load", {{"area", "providers"}, {"name", providers[0]["id"]}}),
              resolved("abcd-secret-key-wxyz"));

    click("Edit");
    // "Cancel" shows that the edit form is open; before that there is no name field to type into.
    ASSERT_TRUE(wait_for_text("Cancel"));
    // The key field is left alone, so this save also shows that an untouched key does not
    // overwrite the stored one.
    evaluate("window.__e2e.type('name', 'Renamed fake');");
    click("Save");
    ASSERT_TRUE(wait_for_text("Renamed fake"));
    const Json renamed = stored_providers();
    ASSERT_EQ(renamed.size(), 1U) << renamed;
    EXPECT_EQ(renamed[0]["id"], providers[0]["id"]) << "editing keeps the provider";
    EXPECT_EQ(renamed[0]["name"], "Renamed fake");
    EXPECT_EQ(invoke("secret_load", {{"area", "providers"}, {"name", providers[0]["id"]}}),
              resolved("abcd-secret-key-wxyz"))
        << "the key stays in the keychain";
}

TEST_F(StartupFlow, TheSettingsShowTheLocalMcpServerAddressAndItsTokenOnlyWhenRevealed) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());

    click("Settings");
    ASSERT_TRUE(wait_for_text("Local MCP server"));
    ASSERT_TRUE(wait_for_text("Reveal token"));
    // The backend is asked directly, which gives the full header and the preview to compare the
    // page with.
    const ScriptOutcome info = invoke("mcp_get_local_server_info");
    ASSERT_TRUE(info.ok) << info.value;
    const std::string url = info.value["url"].get<std::string>();
    const std::string header = info.value["authorization_header"].get<std::string>();
    ASSERT_TRUE(header.starts_with("Bearer ")) << header;
    // "Bearer " is seven characters long, so the rest is the bare token. The prefix is asserted
    // first because substr throws on a string shorter than seven.
    const std::string token = header.substr(7);

    // The selector is a template literal in backticks, so the double quotes around the field name
    // need no escaping in JavaScript.
    const auto shown = [&](std::string_view field) {
        return evaluate("return document.querySelector(`[data-field=\"${arguments[0]}\"]`)"
                        ".innerText;",
                        {field})
            .get<std::string>();
    };
    EXPECT_EQ(shown("url"), url);
    EXPECT_EQ(shown("authorization"), "Bearer " + info.value["token_preview"].get<std::string>());
    // The whole page is searched, not just the authorization field, so the full token showing up
    // elsewhere fails as well.
    EXPECT_EQ(evaluate("return window.__e2e.text();").get<std::string>().find(token),
              std::string::npos)
        << "the token stays hidden until revealed";

    click("Reveal token");
    ASSERT_TRUE(wait_for_text(token));
    EXPECT_EQ(shown("authorization"), header);
    click("Hide token");
    // The button's label changing back marks the end of the hiding, after which the field must
    // show the preview again.
    ASSERT_TRUE(wait_for_text("Reveal token"));
    EXPECT_EQ(shown("authorization"), "Bearer " + info.value["token_preview"].get<std::string>());
}

TEST_F(StartupFlow, TheSettingsStoreTheThemeAndShowTheUsageOfAFreshDatabase) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());

    click("Settings");
    ASSERT_TRUE(wait_for_text("Default working style"));
    // The usage page reads the backend's usage tables: a fresh database has nothing to show.
    ASSERT_TRUE(wait_for_text("No token usage in this range."));
    ASSERT_TRUE(wait_for_text("No tool calls in this range."));
    evaluate("window.__e2e.choose('theme', 'dark');");
    // The attribute is polled because the page may apply the theme some time after the change
    // event.
    auto dark = session().wait_until(
        "document.documentElement.getAttribute('data-theme') === 'dark'", kScreenTimeout);
    EXPECT_TRUE(dark) << dark.error();

    restart();
    ASSERT_TRUE(wait_for_screen("main"));
    // Read once without a wait, so the theme must already be in place when the main screen is
    // found.
    EXPECT_EQ(evaluate("return document.documentElement.getAttribute('data-theme');"), "dark")
        << "the stored theme is applied at the next start";
}

// OpenAI's address leads to a loopback fake that only takes one key. Of the models it lists,
// "fake-chat" is the one to chat with.
class StartupWithOpenAiFake : public StartupFlow {
protected:
    // The settings show this key as sk-t****1234, its first and last four characters.
    static constexpr const char* kKey = "sk-test-abcdefgh-1234";

    // The key, the model list and the reply are in place before the base class brings the program
    // up, so its first request already meets them. A reply is scripted for "fake-chat" alone; the
    // embedding model is in the list to be passed over.
    void SetUp() override {
        openai_.require_api_key(kKey);
        openai_.set_model_list({"fake-chat", "text-embedding-3-small"});
        testing::ScriptedReply reply;
        reply.text_deltas = {"Hello from the first model"};
        openai_.set_reply("fake-chat", reply);
        StartupFlow::SetUp();
    }

    testing::FakeModelProvider openai_;
    // Built after openai_, whose address it reads, so the order of the two members matters.
    testing::ScopedEnv openai_address_{{"VESKTARN_OPENAI_API_URL", openai_.base_url()}};
};

TEST_F(StartupWithOpenAiFake, OnboardingTestsTheKeyAndTheNextStartOpensTheMainScreen) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    click("Get Started");
    ASSERT_TRUE(wait_for_text("Choose Your AI Model"));
    // Matches the button's data-account value, not its text.
    click("openai");
    ASSERT_TRUE(wait_for_text("API Key"));
    // querySelector gives null when there is no such field, which arrives here as Json().
    EXPECT_EQ(evaluate("return document.querySelector('[name=\"baseUrl\"]');"), Json())
        << "a known service is not asked for its address";

    evaluate("window.__e2e.type('apiKey', 'sk-wrong-key');");
    click("Connect");
    ASSERT_TRUE(wait_for_text("Invalid API key. You can fix it or continue anyway."));
    EXPECT_TRUE(stored_providers().empty()) << "nothing is saved before the key works";

    // The helper sets the whole value, so the wrong key is replaced and needs no clearing first.
    evaluate("window.__e2e.type('apiKey', arguments[0]);", {kKey});
    click("Retry");
    ASSERT_TRUE(wait_for_text("Provider added."));
    click("Continue");
    ASSERT_TRUE(wait_for_text("Shape an assistant nobody else has"));
    click("Continue");
    ASSERT_TRUE(wait_for_text("You're in"));
    click("Let's Go");
    ASSERT_TRUE(wait_for_screen("main"));

    click("Settings");
    ASSERT_TRUE(wait_for_text("sk-t****1234"));
    const Json providers = stored_providers();
    ASSERT_EQ(providers.size(), 1U) << providers;
    const Json& provider = providers[0];
    EXPECT_EQ(provider["name"], "OpenAI");
    EXPECT_EQ(provider["api_key"], Json()) << "the key is not in the database";
    EXPECT_EQ(invoke("secret_load", {{"area", "providers"}, {"name", provider["id"]}}),
              resolved(kKey))
        << "the key lives in the keychain";

    restart();
    ASSERT_TRUE(wait_for_screen("main"));
    // The main screen alone would not rule out onboarding being drawn as well, so its absence is
    // checked too.
    EXPECT_EQ(evaluate("return document.querySelector('[data-screen=\"onboarding\"]');"), Json());

    // The model the key test listed is chosen, so the first message goes out.
    testing::ChatSession chat(session(), openai_);
    // The chat helpers report trouble by throwing; the wrapper turns that into a failure that ends
    // the test here.
    ASSERT_NO_THROW(chat.wait_for_main_screen());
    ASSERT_NO_THROW(chat.send_and_wait_for_answer("Hi", "Hello from the first model"));
    // The list is kept in a local variable because the iterator found below points into it.
    const auto requests = openai_.requests();
    // The fake has also seen requests from the key test, so the chat message is picked out by the
    // end of its target.
    const auto sent = std::ranges::find_if(requests, [](const auto& request) {
        return request.target.ends_with("/chat/completions");
    });
    ASSERT_NE(sent, requests.end());
    EXPECT_EQ(Json::parse(sent->body)["model"], "fake-chat");
}

// The model hub is a loopback fake serving the recommended llama.cpp file, slowly enough that
// its progress shows; the llama.cpp release comes from a loopback GitHub.
class StartupWithModelHub : public StartupFlow {
protected:
    static constexpr const char* kRepo = "unsloth/gemma-4-E2B-it-GGUF";
    static constexpr const char* kFile = "gemma-4-E2B-it-Q4_K_M.gguf";

    void SetUp() override {
        // 6 MiB in pieces of 128 KiB make 48 pieces; at 40 ms apiece the download lasts about two
        // seconds, long enough to catch a percentage on the way.
        model_.resize(6 * 1024 * 1024);
        for (std::size_t index = 0; index < model_.size(); ++index) {
            // The bytes follow from their position: index 0 gives 0, index 1 gives 131 and index 2
            // gives 262 & 255 = 6. The first term repeats after 256 bytes, and index / 251 shifts
            // one run against the next, so a block written to the wrong place is likely to show in
            // the comparison with the file.
            model_[index] = static_cast<char>((index * 131 + index / 251) & 0xff);
        }
        hub_.put(kRepo, kFile, {.content = model_, .etag = "\"gemma\""});
        hub_.pace(128 * 1024, 40ms);
        releases_.publish_llamacpp(
            "b6123",
            testing::archive_bytes(testing::write_tar_gz, testing::llamacpp_release_entries()));
        StartupFlow::SetUp();
    }

    std::filesystem::path state() { return session().desktop().home() / ".vesktarn"; }

    // Kept for the whole test, since the downloaded file is compared with it at the end.
    std::string model_;
    testing::FakeHuggingFaceHub hub_;
    testing::RuntimeReleases releases_;
    // Comes after hub_ and releases_, as it reads their addresses while it is built.
    testing::ScopedEnv addresses_{{"VESKTARN_HF_URL", hub_.url()},
                                  {"VESKTARN_GITHUB_API_URL", releases_.api_url()},
                                  {"VESKTARN_GITHUB_URL", releases_.web_url()}};
};

TEST_F(StartupWithModelHub, TheFreshPrivateModelInstallsTheRuntimeDownloadsTheModelAndStartsIt) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    click("Get Started");
    ASSERT_TRUE(wait_for_text("Choose Your AI Model"));
    ASSERT_TRUE(wait_for_text("Gemma 4")) << "without a local service the fresh model is unfolded";
    // The value joins repository and file with a slash, the same form the running service later
    // lists among its models.
    EXPECT_EQ(evaluate("return document.querySelector('.recommended-models input:checked').value;"),
              std::string(kRepo) + "/" + kFile)
        << "the recommended model is picked for the user";

    click("Set up this model");
    // The pattern takes 1 to 99 percent, so a display that jumps from 0 to 100 does not pass.
    // Until the progress element exists, the fallback to an empty string simply does not match.
    auto midway =
        session().wait_until("/^Downloading your model\\.\\.\\. ([1-9]|[1-9][0-9])%$/.test("
                             "document.querySelector('.fresh-model-progress')?.innerText ?? '')",
                             kScreenTimeout);
    ASSERT_TRUE(midway) << midway.error() << "\nthe screen reads:\n"
                        << evaluate("return document.getElementById('root').innerText;");
    // The file, the runtime and the provider row are looked at after this text, when the setup has
    // come to its end.
    ASSERT_TRUE(wait_for_text("Provider added."));

    // kRepo contains a slash, so the file lies two folders below models-llamacpp.
    const auto file = state() / "models-llamacpp" / kRepo / kFile;
    EXPECT_EQ(testing::read_file(file), model_) << "the file on disk is the hub's, byte for byte";
    EXPECT_TRUE(std::filesystem::exists(state() / "local-ai/llama-cpp/vesk-tarn-ai-cpp"))
        << "the runtime was installed from its release";
    const auto runtime =
        invoke("get_managed_service_snapshot", {{"serviceId", "local-ai-llamacpp"}});
    ASSERT_TRUE(runtime.ok) << runtime.value;
    EXPECT_EQ(runtime.value["runtime_state"], "running") << runtime.value;
    EXPECT_EQ(runtime.value["metadata"]["models"], Json::array({std::string(kRepo) + "/" + kFile}));
    const Json providers = stored_providers();
    ASSERT_EQ(providers.size(), 1U) << providers;
    EXPECT_EQ(providers[0]["name"], "Local AI - LLaMA.cpp");

    click("Continue");
    EXPECT_TRUE(wait_for_text("Shape an assistant nobody else has"));
}

TEST_F(StartupFlow, SettingsListEveryManagedServiceWithItsState) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());
    click("Settings");
    ASSERT_TRUE(wait_for_text("Managed services"));
    // Waits for the full number of rows before they are read. Adding a managed service changes
    // this count, the list below and the same count in the next test.
    auto listed = session().wait_until("document.querySelectorAll('.managed-service').length === 6",
                                       kScreenTimeout);
    ASSERT_TRUE(listed) << listed.error();
    // Compared as an array, so the order on the page counts as well as the names.
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('.managed-service')]"
                       ".map((row) => row.dataset.service);"),
              Json({"local-ai-ollama", "local-ai-llamacpp", "data-protection", "semantic-search",
                    "vuvaviz", "web-search"}));
    EXPECT_EQ(evaluate("return document.querySelector('[data-service=\"data-protection\"] "
                       "[data-field=\"install\"]').innerText;"),
              "Not installed");
}

TEST_F(StartupFlow, ManagedServicesNotInstalledReadSoAndOfferNoStartStopOrRemove) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());
    click("Settings");
    auto listed = session().wait_until("document.querySelectorAll('.managed-service').length === 6",
                                       kScreenTimeout);
    ASSERT_TRUE(listed) << listed.error();
    // The rows are collected in one script, so the head, install state and buttons compared below
    // belong to the same moment.
    const Json rows = evaluate(R"JS(
        return [...document.querySelectorAll('.managed-service')].map((row) => ({
          head: row.querySelector('.managed-service-head').innerText,
          install: row.querySelector('[data-field="install"]').innerText,
          actions: [...row.querySelectorAll('.managed-service-actions button')]
            .map((button) => button.innerText),
        }));
    )JS");
    // The projection compares the head text of a row and not the row itself. The full text is
    // expected, with a space between the name and the state.
    const auto data_protection =
        std::ranges::find(rows, Json("Data Protection Not installed"), [](const Json& row) {
            return row["head"];
        });
    EXPECT_NE(data_protection, rows.end()) << rows;
    for (const Json& row : rows) {
        const std::string head = row["head"].get<std::string>();
        const std::string install = row["install"].get<std::string>();
        // Guards the gap between two neighbouring labels: without it, "Not installed" followed by
        // "Stopped" would read "Not installedStopped".
        EXPECT_EQ(head.find(install + "Stopped"), std::string::npos) << "words run together: " << head;
        // The remaining checks concern services that are not installed; one that is may offer
        // these buttons.
        if (install != "Not installed")
            continue;
        EXPECT_TRUE(head.ends_with(" Not installed")) << head;
        // Labels are compared whole, so "Start" does not count a "Restart" button, and an install
        // button remains allowed.
        for (const char* label : {"Start", "Stop", "Restart", "Remove"})
            EXPECT_EQ(std::ranges::count(row["actions"], Json(label)), 0) << head << ": " << row;
    }
}

TEST_F(StartupFlow, TheFontSizeFieldKeepsWhatIsTypedAndClampsOnlyWhenLeft) {
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());
    click("Settings");
    ASSERT_TRUE(wait_for_text("Font size"));
    const auto field = [&] {
        return evaluate("return document.querySelector('[name=\"font_size\"]').value;");
    };
    const auto root_size = [&] {
        return evaluate("return document.documentElement.style.fontSize;");
    };
    constexpr const char* kField = "[name=\"font_size\"]";
    // Three presses empty a field of up to three characters, which covers both 16 and 124. A
    // longer value would need more.
    constexpr const char* kClear = "\uE003\uE003\uE003"; // Backspace
    // Tab moves the focus away, and leaving the field is what commits the value.
    constexpr const char* kTab = "\uE004";
    // Real keystrokes go through the driver here, because the page helper sets a value in one go
    // and would skip the half-typed states this test is about. A field that is not found becomes a
    // failed Status, which the assertions report.
    const auto type_keys = [&](std::string_view keys) {
        auto element = session().driver().find_element(kField);
        return element ? session().driver().send_keys(*element, keys)
                       : Status(std::unexpected(element.error()));
    };

    // On the way to 16 the field holds just "1"; if that were clamped at once, the result would
    // not read 16.
    ASSERT_TRUE(type_keys(std::string(kClear) + "16"));
    EXPECT_EQ(field(), "16") << "no keystroke is clamped";
    ASSERT_TRUE(type_keys(kTab));
    auto applied = session().wait_until(
        "document.documentElement.style.fontSize === '16px'", kScreenTimeout);
    EXPECT_TRUE(applied) << applied.error() << " root font size: " << root_size();
    EXPECT_EQ(field(), "16");

    ASSERT_TRUE(type_keys(std::string(kClear) + "124"));
    EXPECT_EQ(field(), "124") << "the field keeps the value while it is edited";
    // The page keeps the last committed size while 124 stands in the field.
    EXPECT_EQ(root_size(), "16px");
    ASSERT_TRUE(type_keys(kTab));
    // Both parts are awaited in one condition: the field is corrected from 124 to 24 and the page
    // takes the same size.
    auto clamped = session().wait_until(
        "document.querySelector('[name=\"font_size\"]').value === '24' && "
        "document.documentElement.style.fontSize === '24px'",
        kScreenTimeout);
    EXPECT_TRUE(clamped) << clamped.error() << " field: " << field();

    restart();
    ASSERT_TRUE(wait_for_screen("main"));
    EXPECT_EQ(root_size(), "24px") << "the committed size is stored";
}

TEST_F(StartupFlow, RemovingAProviderAsksFirstAndCancelKeepsIt) {
    testing::FakeModelProvider fake;
    ASSERT_TRUE(wait_for_screen("onboarding"));
    ASSERT_TRUE(finish_onboarding_without_a_provider());
    ASSERT_TRUE(add_provider_in_settings(fake.base_url()));

    // Limits the search to one part of the page, unlike click(), which takes the first matching
    // button in the whole document. This keeps the buttons of the row apart from those of the
    // dialog.
    const auto click_in = [&](std::string_view scope, std::string_view label) {
        evaluate("[...document.querySelectorAll(`${arguments[0]} button`)]"
                 ".find((button) => button.innerText.trim() === arguments[1]).click();",
                 {scope, label});
    };
    click_in(".provider-row", "Remove");
    // Asks for a height above zero, so a dialog that is in the page but takes up no room does not
    // count. A missing dialog falls back to 0.
    auto asked = session().wait_until(
        "(document.querySelector('[role=\"alertdialog\"]')?.getBoundingClientRect().height ?? 0) > 0",
        kScreenTimeout);
    ASSERT_TRUE(asked) << asked.error();
    const auto shown = [&](std::string_view part) {
        return evaluate("return document.querySelector(`[role=\"alertdialog\"] ${arguments[0]}`)"
                        ".innerText;",
                        {part});
    };
    EXPECT_EQ(shown("strong"), "Remove Local fake?");
    EXPECT_EQ(shown("p"),
              "Its API key is deleted and the model assignments that use it are cleared.");
    EXPECT_EQ(stored_providers().size(), 1U) << "nothing is removed before the answer";

    click_in("[role=\"alertdialog\"]", "Cancel");
    ASSERT_TRUE(session().wait_until("document.querySelector('[role=\"alertdialog\"]') === null",
                                     kScreenTimeout));
    // This copy outlives the stored row: its id is needed to ask the keychain once the provider is
    // gone.
    const Json kept = stored_providers();
    ASSERT_EQ(kept.size(), 1U) << kept;

    click_in(".provider-row", "Remove");
    click_in("[role=\"alertdialog\"]", "Remove provider");
    // The masked key stands for the provider's row here; its disappearance tells that the removal
    // has reached the page.
    auto removed = session().wait_until(
        "!document.getElementById('root').innerText.includes('abcd****wxyz')", kScreenTimeout);
    EXPECT_TRUE(removed) << removed.error();
    // An empty array means that the read worked and found no rows, which is different from the
    // null of Json().
    EXPECT_EQ(stored_providers(), Json::array());
    // The lookup still succeeds but gives null, so the key went together with the provider.
    EXPECT_EQ(invoke("secret_load", {{"area", "providers"}, {"name", kept[0]["id"]}}),
              resolved(Json()));
}

// The application's asset server is a loopback fake for these tests.
class StartupWithAssetServer : public StartupFlow {
protected:
    testing::LoopbackHttpServer assets_;
    // Takes the server's base address, to which the program adds the path of the file it wants;
    // assets_ therefore has to be declared first.
    testing::ScopedEnv asset_server_{{"VESKTARN_ASSET_SERVER_URL", assets_.url("")}};
};

TEST_F(StartupWithAssetServer, TheMainScreenRefreshesTheModelContextCatalog) {
    constexpr const char* kCatalogPath = "/app/latest/assets/model_prices_and_context_window.json";
    // Setting the route in the test body is early enough, because the catalog is not fetched until
    // the main screen opens.
    assets_.route(kCatalogPath, [](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(200,
                   R"({"gpt-test":{"litellm_provider":"openai","mode":"chat",)"
                   R"("max_input_tokens":123456,"max_output_tokens":4096}})",
                   {{"Content-Type", "application/json"}});
    });
    ASSERT_TRUE(wait_for_screen("onboarding"));
    EXPECT_TRUE(assets_.requests().empty()) << "onboarding fetches no catalog";
    ASSERT_TRUE(finish_onboarding_without_a_provider());

    // The stored entry is the sign that the download was fetched and converted, so it is awaited
    // before it is read.
    auto stored = session().wait_until(
        "localStorage.getItem('vesk-tarn:model-context-catalog') !== null", kScreenTimeout);
    ASSERT_TRUE(stored) << stored.error();
    const Json catalog =
        Json::parse(evaluate("return localStorage.getItem('vesk-tarn:model-context-catalog');")
                        .get<std::string>());
    // The entry is stored in a shape of its own: the object's key becomes "model",
    // litellm_provider becomes "provider", the token limits get camel-case names and "mode" is
    // dropped.
    EXPECT_EQ(catalog["entries"],
              Json::parse(R"([{"provider":"openai","model":"gpt-test",)"
                          R"("maxInputTokens":123456,"maxOutputTokens":4096}])"));
    // The same host also serves the service update notice, which is asked for on its own.
    const auto requests = assets_.requests();
    // Counts by target through the projection; exactly one means that a repeated fetch fails the
    // test, too.
    EXPECT_EQ(
        std::ranges::count(requests, std::string(kCatalogPath), &testing::HttpRequestSeen::target),
        1);
}

// The extension step lists the loopback catalogue; an entry with a theme is added and applied.
class StartupWithExtensionCatalog : public StartupFlow {
protected:
    // The package is written to disk as a zip and its bytes are handed to the catalogue before the
    // program starts. The id, name and version in the catalogue entry repeat those of the
    // manifest, so a change to one belongs in both.
    void SetUp() override {
        const auto zip = packages_.path() / "dusk.zip";
        testing::write_zip(zip, {{"manifest.json", testing::ArchiveEntry::Kind::File, R"JSON({
          "manifestVersion": 1, "id": "com.example.dusk", "name": "Dusk", "version": "1.0.0",
          "description": "A dark blue look.", "compatibility": {"extensionApi": "^1.0.0"},
          "permissions": ["themes.provide"],
          "contributes": {"themes": [{"id": "night", "name": "Night",
                                      "tokens": {"color.background": "rgb(1, 2, 3)"}}]}
        })JSON"}});
        catalog_.publish({{"id", "com.example.dusk"},
                          {"name", "Dusk"},
                          {"version", "1.0.0"},
                          {"description", "A dark blue look."},
                          {"categories", Json::array({"Themes"})},
                          {"package", Json::object()}},
                         testing::read_file(zip));
        StartupFlow::SetUp();
    }

    testing::TempDir packages_{"tarn-extension-packages"};
    testing::FakeExtensionCatalog catalog_;
    // Depends on catalog_ for its address and so follows it.
    testing::ScopedEnv address_{{"VESKTARN_EXTENSION_CATALOG_URL", catalog_.url()}};
};

TEST_F(StartupWithExtensionCatalog, AThemeFromTheExtensionStepIsAddedAndApplied) {
    // The command list is asked for first, so a backend without the check skips the test before
    // the onboarding steps are spent.
    const auto commands = invoke("app_list_commands");
    ASSERT_TRUE(commands.ok);
    const auto names = commands.value.get<std::vector<std::string>>();
    if (std::ranges::find(names, "extension_verify_package_trust") == names.end()) {
        GTEST_SKIP() << "the backend has no package trust check";
    }
    ASSERT_TRUE(wait_for_screen("onboarding"));
    // These steps are spelled out because the shared onboarding helper runs on to the main screen,
    // while this test has to stop at the extension step.
    click("Get Started");
    ASSERT_TRUE(wait_for_text("Choose Your AI Model"));
    click("Skip for now");
    ASSERT_TRUE(wait_for_text("Vesk Tarn needs a capable model"));
    click("Continue");
    ASSERT_TRUE(wait_for_text("Shape an assistant nobody else has"));
    ASSERT_TRUE(wait_for_text("Add & Apply"));
    click("Add & Apply");
    ASSERT_TRUE(wait_for_text("Applied"));
    // The theme's token "color.background" arrives as the custom property --background on the root
    // element. Custom properties keep their text as written, so the spaces in 'rgb(1, 2, 3)' have
    // to match the manifest.
    auto applied = session().wait_until(
        "document.documentElement.style.getPropertyValue('--background') === 'rgb(1, 2, 3)'",
        kScreenTimeout);
    EXPECT_TRUE(applied) << applied.error();
}

} // namespace
} // namespace tarn::e2e
