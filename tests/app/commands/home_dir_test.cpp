/*
 * Checks how the home folder is worked out from environment variables, first through user_home_dir
 * and then through the command get_home_dir that reports it. The sources are tried in the order
 * HOME, USERPROFILE, then HOMEDRIVE joined with HOMEPATH, and a blank or badly encoded HOME is
 * passed over. Each case puts its variables in place with a ScopedEnv that has to stay alive while
 * the function reads them.
 */
#include <gtest/gtest.h>

#include "app/commands/host.hpp"
#include "platform/shell/platform_paths.hpp"
#include "support/scoped_env.hpp"

namespace tarn {
namespace {

using tarn::testing::ScopedEnv;

struct HomeCase {
    // In the four inputs nullopt removes the variable, which is a different case from an empty
    // string; in expected it means no home was found.
    std::optional<std::string> home;
    std::optional<std::string> userprofile;
    std::optional<std::string> homedrive;
    std::optional<std::string> homepath;
    std::optional<std::string> expected;
};

TEST(UserHomeDir, TakesTheFirstUsableSourceTrimmed) {
    const HomeCase cases[] = {
        {"/home/u", "/profile", "C:", "\\Users\\u", "/home/u"},
        {"  /home/u \t", std::nullopt, std::nullopt, std::nullopt, "/home/u"},
        {"   ", "/profile", std::nullopt, std::nullopt, "/profile"},
        {"", " \u00A0", "C:", "\\Users\\u", "C:\\Users\\u"},
        {"   ", std::nullopt, "C:", "\\Users\\u", "C:\\Users\\u"},
        {std::nullopt, std::nullopt, "C:", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, "\\Users\\u", std::nullopt},
        {std::nullopt, std::nullopt, " ", "\\Users\\u", std::nullopt},
        {"/home/\xff", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"/home/\xff", "/fallback", std::nullopt, std::nullopt, "/fallback"},
        {"/home/Jürgen", std::nullopt, std::nullopt, std::nullopt, "/home/Jürgen"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // All four variables are named on each pass, so a HOME inherited from the machine cannot
        // decide a row such as the one with "C:" alone.
        ScopedEnv env{{"HOME", c.home},
                      {"USERPROFILE", c.userprofile},
                      {"HOMEDRIVE", c.homedrive},
                      {"HOMEPATH", c.homepath}};
        const auto home = platform::shell::user_home_dir();
        EXPECT_EQ(home ? std::optional(home->string()) : std::nullopt, c.expected)
            << c.home.value_or("(unset)");
    }
}

TEST(GetHomeDir, AnswersTheHomeOrTheFixedError) {
    {
        ScopedEnv env{{"HOME", " /home/tester "}};
        EXPECT_EQ(app::commands::get_home_dir().value(), "/home/tester");
    }
    // Three blanks trim to nothing and the other sources are removed, so the command has nothing
    // to fall back on.
    ScopedEnv env{{"HOME", "   "},
                  {"USERPROFILE", std::nullopt},
                  {"HOMEDRIVE", std::nullopt},
                  {"HOMEPATH", std::nullopt}};
    auto home = app::commands::get_home_dir();
    ASSERT_FALSE(home.has_value());
    EXPECT_EQ(home.error(), "Cannot determine home directory");
}

}  // namespace
}  // namespace tarn
