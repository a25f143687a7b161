/*
 * Checks that a network guard setting found in the database at start is pushed to the backend and
 * normalised on the way. The test lets a first start prepare the database, writes the settings
 * through its own SQL session, restarts, and then polls the backend until the guard is on. The
 * order is needed: the tables must exist before the write, and the restart is what makes the
 * interface read the new rows.
 */
#include <string>
#include <thread>

#include "app_test.hpp"

namespace tarn::e2e {
namespace {

constexpr auto kScreenTimeout = 30s;

// The saved Zorazir Ovadi setting as the interface stores it.
constexpr const char* kSavedGuard =
    R"({"enabled":true,"presetId":"strict","customDenyHosts":[" Ads.Example.test. "],)"
    R"("customAllowHosts":["*.allowed.test"],"bundleMetadata":null})";

class SecurityPoliciesPush : public AppTest {
protected:
    // Writes settings, key to stored text, through a SQL session of the test's own.
    bool save_settings(const Json& settings) {
        // The settings object is wrapped in an array so that it reaches the script as args[0].
        // Existing keys are overwritten, and the finally block closes the SQL session even when a
        // write fails.
        const ScriptOutcome saved = run(R"JS(
            const ipc = window.__TARN_IPC__;
            const { sessionId } = await ipc.invoke('sqlite_open', {
              path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'e2e-writer' });
            try {
              for (const [key, value] of Object.entries(args[0])) {
                await ipc.invoke('sqlite_execute', { sessionId,
                  sql: 'INSERT INTO settings (key, value) VALUES ($1, $2) ' +
                       'ON CONFLICT(key) DO UPDATE SET value = excluded.value',
                  values: [key, value] });
              }
            } finally {
              await ipc.invoke('sqlite_close', { sessionId });
            }
        )JS",
                                        Json::array({settings}));
        // A failure is recorded with the script's message and also returned, so that the caller
        // can stop before restarting on settings that were not written.
        EXPECT_TRUE(saved.ok) << saved.value;
        return saved.ok;
    }

    // The backend's configuration once the interface's start has pushed one that is enabled.
    Json pushed_config() {
        // The main screen can appear before the push has arrived, so this asks up to 150 times,
        // 100 ms apart, about 15 seconds plus the calls. A failed call ends the loop at once. If
        // the guard never comes on, the last configuration is returned and the caller's checks
        // fail on it.
        Json config;
        for (int attempt = 0; attempt < 150; ++attempt) {
            const ScriptOutcome answer = invoke("get_network_guard_config");
            EXPECT_TRUE(answer.ok) << answer.value;
            config = answer.value;
            if (!answer.ok || config.value("enabled", false)) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return config;
    }
};

TEST_F(SecurityPoliciesPush, TheSavedGuardConfigIsInForceAfterARestart) {
    // The first start ends on onboarding once the database is prepared.
    ASSERT_TRUE(session().wait_until(
        "document.querySelector('[data-screen=\"onboarding\"]') !== null", kScreenTimeout));
    // The guard is off beforehand, so finding it on later must come from the saved setting.
    const ScriptOutcome before = invoke("get_network_guard_config");
    ASSERT_TRUE(before.ok) << before.value;
    EXPECT_EQ(before.value["enabled"], false);

    // Marking onboarding as complete makes the next start open the main screen, which the wait
    // below expects.
    ASSERT_TRUE(save_settings({{"onboarding_complete", "true"}, {"network_guard", kSavedGuard}}));
    restart();
    ASSERT_TRUE(session().wait_until("document.querySelector('[data-screen=\"main\"]') !== null",
                                     kScreenTimeout))
        << evaluate("return [...document.querySelectorAll('[data-screen]')].map((e) => "
                    "e.dataset.screen).join(',') + ': ' + document.body.innerText;");

    // The saved values arrive cleaned: " Ads.Example.test. " loses its blanks, its capitals and
    // the final dot. The setting holds no bundle metadata, yet the configuration in force names a
    // source for its rules.
    const Json config = pushed_config();
    EXPECT_EQ(config["enabled"], true);
    EXPECT_EQ(config["preset_id"], "strict");
    EXPECT_EQ(config["custom_deny_hosts"], Json::array({"ads.example.test"}));
    EXPECT_EQ(config["custom_allow_hosts"], Json::array({"*.allowed.test"}));
    EXPECT_EQ(config["bundle_metadata"]["source"], "vesk-curated-easylist-family");

    const ScriptOutcome groups = invoke("get_sender_group_policy");
    ASSERT_TRUE(groups.ok) << groups.value;
    EXPECT_EQ(groups.value[0]["id"], "anyone");
}

} // namespace
} // namespace tarn::e2e
