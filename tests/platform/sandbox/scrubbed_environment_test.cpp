/*
 * Checks which environment variables are held back, first by asking about single names and then by
 * listing the withheld names found in this process's own environment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/sandbox/scrubbed_environment.hpp"
#include "support/scoped_env.hpp"

namespace tarn::platform::sandbox {
namespace {

TEST(ScrubbedEnvironment, VariablesThatLookSecretStayOut) {
    // The mixed-case npm name shows that matching is not limited to capitals. SSH_AUTH_SOCK must
    // stay available although it contains AUTH, which gets PROXY_AUTH withheld.
    const std::pair<const char*, bool> cases[] = {
        {"DBUS_SESSION_BUS_ADDRESS", true},
        {"AWS_SECRET_ACCESS_KEY", true},
        {"AWS_PROFILE", true},
        {"AZURE_CLIENT_ID", true},
        {"GOOGLE_APPLICATION_CREDENTIALS", true},
        {"OPENAI_API_KEY", true},
        {"GITHUB_TOKEN", true},
        {"npm_config__authToken", true},
        {"HOMEBREW_GITHUB_API_TOKEN", true},
        {"DB_PASSWORD", true},
        {"MYSQL_PWD_PASSWD", true},
        {"CLIENT_SECRET", true},
        {"DOCKER_CREDENTIAL_HELPER", true},
        {"PROXY_AUTH", true},
        {"GNOME_KEYRING_CONTROL", true},
        {"VESKTARN_GITHUB_API_URL", true},
        {"SSH_AUTH_SOCK", false},
        {"PATH", false},
        {"HOME", false},
        {"LANG", false},
        {"TERM", false},
        {"XDG_RUNTIME_DIR", false},
        {"PYENV_ROOT", false},
    };
    for (const auto& [name, withheld] : cases) {
        EXPECT_EQ(withheld_variable(name), withheld) << name;
    }
}

TEST(ScrubbedEnvironment, NamesTheWithheldVariablesOfThisProcess) {
    // Set before the call because the list is drawn from the live environment. The plain variable
    // guards against a list that simply names everything; the values play no part in the checks.
    const tarn::testing::ScopedEnv planted{{"PLANTED_SERVICE_TOKEN", "t0ken"},
                                           {"PLANTED_PLAIN_SETTING", "plain"}};
    const auto names = withheld_variables();
    EXPECT_NE(std::ranges::find(names, "PLANTED_SERVICE_TOKEN"), names.end());
    EXPECT_EQ(std::ranges::find(names, "PLANTED_PLAIN_SETTING"), names.end());
}

} // namespace
} // namespace tarn::platform::sandbox
