#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/app_test.hpp"

namespace tarn::e2e {
namespace {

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
    };
)JS";

std::string screen_is(std::string_view screen) {
    return fmt::format("window.document.querySelector('[data-screen=\"{}\"]') !== null", screen);
}

class StartupFlow : public AppTest {
protected:
    void wait_for_screen(std::string_view screen) {
        auto shown = session().wait_until(screen_is(screen), kScreenTimeout);
        ASSERT_TRUE(shown) << shown.error();
        evaluate(kPageHelpers);
    }

    void wait_for_text(std::string_view text) {
        auto shown = session().wait_until(
            fmt::format("document.getElementById('root').innerText.includes({})",
                        to_json_text(Json(text))),
            kScreenTimeout);
        ASSERT_TRUE(shown) << shown.error();
    }

    void click(std::string_view label) { evaluate("window.__e2e.click(arguments[0]);", {label}); }

    std::filesystem::path database_file() {
        return session().desktop().config_home() / "VeskTarn" / "vesk-tarn.db";
    }
};

TEST_F(StartupFlow, FirstRunShowsTheWelcomeOfOnboardingAndHidesTheSplash) {
    wait_for_screen("onboarding");
    wait_for_text("Welcome to Vesk Tarn");
    const std::string text = evaluate("return window.__e2e.text();").get<std::string>();
    EXPECT_NE(text.find("Get Started"), std::string::npos);
    EXPECT_NE(text.find("Restore with Data Sync"), std::string::npos);
    auto splash_gone = session().wait_until("!document.getElementById('boot-splash')", 5s);
    EXPECT_TRUE(splash_gone) << splash_gone.error();
}

TEST_F(StartupFlow, FinishingOnboardingWithAProviderOpensTheMainScreenAndSoDoesTheNextStart) {
    wait_for_screen("onboarding");
    click("Get Started");
    wait_for_text("Choose Your AI Model");
    click("openai");
    wait_for_text("API key");
    evaluate("window.__e2e.type('apiKey', arguments[0]);", {"sk-test-abcdefgh-1234"});
    click("Save");
    wait_for_text("Provider added.");
    click("Continue");
    wait_for_text("Shape an assistant nobody else has");
    click("Continue");
    wait_for_text("You're in");
    click("Let's Go");
    wait_for_screen("main");

    click("Settings");
    wait_for_text("sk-t****1234");
    const Json provider = evaluate(R"JS(
        return document.querySelector('[data-provider-id]').getAttribute('data-provider-id');
    )JS");
    ASSERT_TRUE(provider.is_string());
    EXPECT_EQ(invoke("secret_load", {{"area", "providers"}, {"name", provider}}),
              resolved("sk-test-abcdefgh-1234"))
        << "the key lives in the keychain";

    restart();
    wait_for_screen("main");
    EXPECT_EQ(evaluate("return document.querySelector('[data-screen=\"onboarding\"]');"), Json());
}

TEST_F(StartupFlow, FinishingTheFreshPathWithoutAProviderAlsoSkipsOnboardingNextTime) {
    wait_for_screen("onboarding");
    click("Get Started");
    wait_for_text("Choose Your AI Model");
    click("Skip for now");
    wait_for_text("Vesk Tarn needs a capable model that can use tools.");
    click("Continue");
    click("Continue");
    wait_for_text("You're in");
    click("Let's Go");
    wait_for_screen("main");

    restart();
    wait_for_screen("main");
}

TEST_F(StartupFlow, ADatabaseThatCannotBePreparedShowsTheErrorAndTryAgainStartsOver) {
    wait_for_screen("onboarding");
    const auto database = database_file();
    ASSERT_TRUE(std::filesystem::exists(database));
    const auto remove_database = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(database.string() + suffix);
        }
    };
    restart([&] {
        remove_database();
        std::ofstream(database) << std::string(4096, 'x');
    });
    wait_for_screen("startup-error");
    wait_for_text("Vesk Tarn couldn't finish starting");
    wait_for_text("file is not a database");
    const std::string text = evaluate("return window.__e2e.text();").get<std::string>();
    EXPECT_NE(text.find("Copy error"), std::string::npos);

    remove_database();
    click("Try again");
    wait_for_screen("onboarding");
    wait_for_text("Welcome to Vesk Tarn");
    EXPECT_TRUE(std::filesystem::exists(database)) << "the retry prepared a new database";
}

} // namespace
} // namespace tarn::e2e
