/*
 * Runs end-to-end tests of data sync: app sessions are driven through JavaScript in their pages
 * and sync against a fake cloud account held by the test. Small helpers build JavaScript
 * expressions that a session re-evaluates until one is true, so a single wait can both click and
 * check. The fixture keeps the account, the environment variable pointing at it and an optional
 * second installation, while tests also change rows straight in the databases and inspect what the
 * service stored. Order matters throughout: a sync has to be settled before rows are changed or
 * counts are taken, or the assertions would measure another run. Helpers stop only themselves on a
 * fatal failure, so callers wrap them in ASSERT_NO_FATAL_FAILURE.
 */
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "recovery_key_unlock.hpp"
#include "sign_in_link.hpp"
#include "fakes/fake_cloud_account.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kEmail = "ada@example.test";
// The fake model hands out this title. The prompt "Plan the picnic at the harbour" does not
// contain it, so finding it in a database or on a page shows that the titling reply arrived, not
// just the user's message.
constexpr const char* kTitle = "Harbour picnic plans";
constexpr const char* kRenamed = "Renamed on the laptop";

// Presses the enabled button inside `scope` whose first line is `label`; false until there is one.
std::string press(std::string_view scope, std::string_view label) {
    // The JSON encoding turns both arguments into quoted JavaScript strings, and the doubled
    // braces are fmt's escape for single ones. Only the first button with the label counts: if
    // that one is disabled the result is false, even if a later one is enabled. The scope must be
    // a single selector, because " button" is appended to its end: ".a, .b" would become ".a, .b
    // button".
    return fmt::format(
        "(() => {{ const b = [...document.querySelectorAll({} + ' button')]"
        ".find((each) => each.innerText.trim().split('\\n')[0].trim() === {});"
        " if (!b || b.disabled) return false; b.click(); return true; }})()",
        to_json_text(Json(scope)), to_json_text(Json(label)));
}

// Opens or closes the settings view with the header's button, as it is needed.
std::string settings_shown(bool shown) {
    // The click is combined with false, so it never satisfies the wait by itself; only an
    // evaluation that finds the view in the wanted state does. With shown = true and the view
    // closed, one evaluation clicks and yields false, and a later one sees the view and yields
    // true.
    return fmt::format("(document.querySelector('.settings-view') !== null) === {} || ({} && false)",
                       shown, press(".main-header", "Settings"));
}

// Looks only at the first element matching the scope. A missing element counts as empty text, so
// the wait goes on instead of throwing while a screen is still being built. The match is a
// case-sensitive substring, so "Synced" also accepts "Synced: sent 1 change to the cloud."
std::string shows(std::string_view scope, std::string_view text) {
    return fmt::format("(document.querySelector({})?.innerText ?? '').includes({})",
                       to_json_text(Json(scope)), to_json_text(Json(text)));
}

// Two installations of one account syncing through the loopback service: A is the test's own
// session with a chat, B a second home that starts in onboarding.
class DataSync : public ChatAppTest {
protected:
    // The second installation is stopped only where a test started one; elsewhere the pointer is
    // still null. The service is left alone, which lets a test tear down its home and set up
    // another one on the same account.
    void TearDown() override {
        ChatAppTest::TearDown();
        if (other_) other_->stop();
    }

    // Each call asks for a new code for the same address, which is what puts several installations
    // into one account. The e2e:: prefix is needed because this member hides the free function of
    // the same name.
    void open_sign_in_link(const testing::AppSession& on) {
        e2e::open_sign_in_link(on, service_.issue_code(kEmail));
    }

    // The failure message carries the page's text, since a timeout alone would not tell which
    // screen the app was stuck on.
    void on_a(std::string_view expression, std::chrono::milliseconds timeout = 30s) {
        auto held = session().wait_until(expression, timeout);
        ASSERT_TRUE(held) << held.error() << '\n' << page_text(session());
    }

    // Needs other_ to be set, so it can only be used after the second installation has been
    // started.
    void on_b(std::string_view expression, std::chrono::milliseconds timeout = 30s) {
        auto held = other_->wait_until(expression, timeout);
        ASSERT_TRUE(held) << held.error() << '\n' << page_text(*other_);
    }

    // Falls back to the driver's own error text, so a failure message still says something when
    // the page can't be read.
    static std::string page_text(testing::AppSession& on) {
        auto text = on.driver().execute("return document.body.innerText;");
        return text ? to_json_text(*text) : text.error();
    }

    void type_on_b(std::string_view name, std::string_view value) {
        // Calls the value setter of the input prototype, bypassing a setter that a UI library may
        // have put on the element itself, and then sends a bubbling input event so that listeners
        // see the edit. It doesn't wait for the field: a missing input returns false and fails at
        // once, so callers first wait for the screen that holds it.
        auto typed = other_->run(R"JS(
            const [name, value] = args;
            const input = document.querySelector(`input[name="${name}"]`);
            if (!input) return false;
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            setter.call(input, value);
            input.dispatchEvent(new Event('input', { bubbles: true }));
            return true;
        )JS",
                                 Json::array({name, value}));
        ASSERT_TRUE(typed && typed->ok && typed->value == Json(true))
            << (typed ? to_json_text(typed->value) : typed.error()) << '\n' << page_text(*other_);
    }

    // Presses "Sync now" and waits until that run has ended: every run pulls.
    void sync_now(testing::AppSession& on) {
        // Has to be read before the press. Taken afterwards, it could already include this run's
        // pull, and the wait for a higher count would time out. With 3 pulls before the press, the
        // wait ends at 4.
        const auto before = pulls();
        auto pressed = on.wait_until(press(".sync-status-card", "Sync now"), 30s);
        ASSERT_TRUE(pressed) << pressed.error() << '\n' << page_text(on);
        // Waiting for the pull comes before looking at the button, because just after the press
        // the button may still look enabled and would pass for a finished run.
        ASSERT_TRUE(testing::eventually([&] { return pulls() > before; }, 30s)) << page_text(on);
        auto ended = on.wait_until(
            "[...document.querySelectorAll('.sync-status-card button')].some((b) => b.innerText === "
            "'Sync now' && !b.disabled)",
            30s);
        ASSERT_TRUE(ended) << ended.error() << '\n' << page_text(on);
    }

    std::size_t pulls() const {
        // The service's request log is shared, so this is the total over both installations, not a
        // count for one session.
        std::size_t count = 0;
        for (const auto& request : service_.requests()) {
            // A prefix match, so that pulls with a query string after the path are counted too.
            if (request.target.starts_with("/api/app/sync/pull")) ++count;
        }
        return count;
    }

    // Whether B's log tells of a sync started by `trigger`.
    bool b_logged_sync(std::string_view trigger) {
        // Opened anew on each call, so a repeated check sees lines written since the last one. If
        // the log does not exist yet, the loop reads nothing and the answer is false, which simply
        // means try again.
        std::ifstream file(other_->desktop().data_home() / "VeskTarn" / "logs" / "app.log");
        std::string line;
        while (std::getline(file, line)) {
            // The trigger is searched with its quotes, so "startup" matches as a whole quoted
            // string and not as part of a longer word.
            if (line.find("sync_started") != std::string::npos &&
                line.find(fmt::format("\"{}\"", trigger)) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool device_status(const std::string& public_key, const std::string& status) {
        // Key and status must match on the same device. An unknown key gives false, so this can be
        // polled while a change is on its way.
        for (const auto& device : service_.devices()) {
            if (device.public_key == public_key && device.status == status) return true;
        }
        return false;
    }

    // B's settings, once its own first sync of the main screen has run.
    void b_settings_after_first_sync() {
        ASSERT_NO_FATAL_FAILURE(on_b(settings_shown(true)));
        // The log line only shows that the startup sync began; the button check after it shows
        // that no run is in progress. Without both, the startup run could carry off a change the
        // test makes next, and the later "sent 1 change" would not appear.
        ASSERT_TRUE(testing::eventually([&] { return b_logged_sync("startup"); }, 30s));
        ASSERT_NO_FATAL_FAILURE(on_b(
            "[...document.querySelectorAll('.sync-status-card button')].some((b) => b.innerText === "
            "'Sync now' && !b.disabled)"));
    }

    // Renames B's chat in B's database, as an edit on B would.
    void rename_on_b(std::string_view title) {
        // Writes through the page's own IPC bridge, without touching the UI. The UPDATE has no
        // WHERE clause and renames all chats in the database, which fits tests that restore a
        // single one.
        auto renamed = other_->run(
            R"JS(
            const ipc = window.__TARN_IPC__;
            const db = await ipc.invoke('sqlite_open', { path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'e2e-sync' });
            await ipc.invoke('sqlite_execute', { sessionId: db.sessionId, sql: `UPDATE conversations SET title = '${args[0]}'`, values: [] });
            return true;
        )JS",
            Json::array({title}));
        ASSERT_TRUE(renamed && renamed->ok) << (renamed ? to_json_text(renamed->value) : renamed.error());
    }

    // The fake model's title and answer for the picnic chat.
    void script_picnic_replies() {
        // Replies are set per model name: one for the title, one for the answer. They must be in
        // place before the chat turn that uses them.
        testing::ScriptedReply title;
        title.text_deltas = {kTitle};
        provider().set_reply("fake-title", title);
        testing::ScriptedReply answer;
        answer.text_deltas = {"Bring sandwiches."};
        provider().set_reply("fake-chat", answer);
    }

    // A makes a chat and signs in; B, a fresh installation, signs in from onboarding, unlocks
    // with A's recovery key, restores and opens its main screen.
    void restore_on_b() {
        script_picnic_replies();
        ASSERT_NO_FATAL_FAILURE(turn("Plan the picnic at the harbour", "Bring sandwiches."));
        // The turn waits for the answer, while the title is stored separately, so poll for it
        // before signing in. Otherwise the first upload could go out without the title that B is
        // later expected to show.
        ASSERT_TRUE(testing::eventually(
            [&] { return chat().sql("SELECT title FROM conversations").dump().find(kTitle) != std::string::npos; },
            30s));

        ASSERT_NO_FATAL_FAILURE(open_sign_in_link(session()));
        ASSERT_TRUE(testing::eventually([&] { return service_.manifest_count(kEmail) > 0; }, 60s))
            << "the first device uploads its data once signed in";
        // Read only after the first upload. A missing key becomes an empty string, which the next
        // assertion catches here instead of letting B fail later at unlocking.
        const auto a_state = invoke("sync_load_auth_state").value;
        const auto recovery_key = a_state.value("recoveryKey", "");
        ASSERT_FALSE(recovery_key.empty());

        // B: a fresh installation, signed in from onboarding and unlocked with the recovery key.
        other_ = start_other_instance();
        ASSERT_TRUE(other_);
        ASSERT_NO_FATAL_FAILURE(on_b("document.querySelector('[data-screen=\"onboarding\"]') !== null"));
        ASSERT_NO_FATAL_FAILURE(open_sign_in_link(*other_));
        // This wait also makes sure the unlock screen is up before the key is typed, as typing
        // does not wait for its field.
        ASSERT_NO_FATAL_FAILURE(on_b(shows("[data-step=account]", "This device needs to be unlocked")));
        ASSERT_NO_FATAL_FAILURE(type_on_b("restore-recovery-key", recovery_key));
        ASSERT_NO_FATAL_FAILURE(on_b(press(".unlock-card", "Unlock")));
        ASSERT_NO_FATAL_FAILURE(on_b(press("[data-step=direction]", "Sync down to this device")));
        ASSERT_NO_FATAL_FAILURE(on_b(press("[data-step=direction]", "Next")));
        // Built-in rows B made for itself may differ from A's: then B asks before replacing them.
        ASSERT_NO_FATAL_FAILURE(on_b(
            "document.querySelector('[data-step=finish]') !== null || "
            "(() => { const box = document.querySelector('[data-step=confirm] input[type=checkbox]');"
            " if (box && !box.checked) box.click(); return false; })() || " +
                press("[data-step=confirm]", "Sync Down"),
            60s));
        // The wait before this one ends either on the finish step or on the press of "Sync Down",
        // so the finish step still has to be awaited here.
        ASSERT_NO_FATAL_FAILURE(on_b(shows("[data-step=finish]", "Welcome back"), 60s));
        ASSERT_NO_FATAL_FAILURE(on_b(press("[data-step=finish]", "Let's Go")));
        ASSERT_NO_FATAL_FAILURE(on_b(shows("[data-screen=main]", kTitle), 60s))
            << "the restored chat is in B's list";
    }

    // Declared first because address_ reads its URL, and destroyed last, after the second
    // installation and the environment variable are gone. As a member of the fixture it survives a
    // TearDown and SetUp within one test.
    testing::FakeCloudAccount service_;
    // Set while the fixture is constructed, which GoogleTest does before calling SetUp, so an app
    // started there already finds the address.
    testing::ScopedEnv address_{{"VESKTARN_CLOUD_SERVICE_URL", service_.url()}};
    // Null until restore_on_b starts the second installation.
    std::unique_ptr<testing::AppSession> other_;
};

TEST_F(DataSync, ASecondInstallationRestoresTheChatAndChangesTravelBothWaysUntilRevoked) {
    ASSERT_NO_FATAL_FAILURE(restore_on_b());

    // A change on B reaches A.
    ASSERT_NO_FATAL_FAILURE(b_settings_after_first_sync());
    ASSERT_NO_FATAL_FAILURE(rename_on_b(kRenamed));
    ASSERT_NO_FATAL_FAILURE(sync_now(*other_));
    // The exact count matters: it shows that the rename was the only thing B had left to send.
    ASSERT_NO_FATAL_FAILURE(on_b(shows(".sync-status-card", "Synced: sent 1 change to the cloud.")));
    // Taken before A syncs again, while B's rename is still the newest entry. The replay at the
    // end of the test needs this cursor.
    const auto b_rename = service_.latest_cursor(kEmail);

    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(true)));
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_NO_FATAL_FAILURE(on_a(shows(".sync-status-card", "Synced: brought in")));
    // The chat list is on the main screen, so the settings have to be closed before the new name
    // can be looked for.
    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(false)));
    ASSERT_NO_FATAL_FAILURE(on_a(shows("[data-screen=main]", kRenamed)));

    // A revokes B; B's next upload is refused.
    const auto b_key = other_->invoke("sync_load_auth_state")->value.value("devicePublicKey", "");
    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(true)));
    // A native confirm dialog would block the page's scripts, so it is replaced before "Remove
    // access" is pressed.
    ASSERT_NO_FATAL_FAILURE(on_a("(() => { window.confirm = () => true; return true; })()"));
    ASSERT_NO_FATAL_FAILURE(on_a(press(".manage-devices", "Manage devices")));
    ASSERT_NO_FATAL_FAILURE(on_a(press(".manage-devices", "Remove access")));
    ASSERT_TRUE(testing::eventually([&] { return device_status(b_key, "revoked"); }, 30s));
    ASSERT_NO_FATAL_FAILURE(rename_on_b("After removal"));
    // Presses the button directly, because sync_now also waits for a pull and for the button to be
    // enabled again, and a refused run is not expected to provide either.
    ASSERT_NO_FATAL_FAILURE(on_b(press(".sync-status-card", "Sync now")));
    ASSERT_NO_FATAL_FAILURE(on_b(shows(".data-sync-tab", "This device does not have access to Data Sync.")));

    const auto objects = service_.stored_objects();
    // Without this check, an empty store would let the loop pass without testing anything. The
    // loop then makes sure that none of the chat names can be read in what the service holds.
    ASSERT_FALSE(objects.empty());
    for (const auto& object : objects) {
        EXPECT_EQ(object.find(kTitle), std::string::npos);
        EXPECT_EQ(object.find(kRenamed), std::string::npos);
        EXPECT_EQ(object.find("After removal"), std::string::npos);
    }

    // The service lists B's old rename again at a new cursor: A refuses it and keeps its name.
    chat().execute("UPDATE conversations SET title = 'Named again on the desktop'");
    // Counted before A's sync, so that the wait below proves A's new name was uploaded. Only then
    // is B's older rename listed again, which makes it the later entry although its content is
    // stale.
    const auto before_rename = service_.manifest_count(kEmail);
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_TRUE(testing::eventually(
        [&] { return service_.manifest_count(kEmail) > before_rename; }, 30s));
    ASSERT_GT(service_.relist(kEmail, b_rename), 0);
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_NO_FATAL_FAILURE(on_a(shows(
        ".data-sync-tab", "was refused: the cloud listed again an object this device already has.")));
    // Comparing the whole array checks the name and also that no second chat appeared.
    EXPECT_EQ(chat().sql("SELECT title FROM conversations"),
              Json::array({Json{{"title", "Named again on the desktop"}}}));
}

TEST_F(DataSync, AnExpiredUploadAddressFailsTheSyncAndTheNextOneSendsTheSameChange) {
    ASSERT_NO_FATAL_FAILURE(open_sign_in_link(session()));
    ASSERT_TRUE(testing::eventually([&] { return service_.manifest_count(kEmail) > 0; }, 60s));
    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(true)));
    // The first sync must be over before the count is taken, or its own uploads could raise the
    // count and break the comparison after the failed run.
    ASSERT_NO_FATAL_FAILURE(on_a(
        "[...document.querySelectorAll('.sync-status-card button')].some((b) => b.innerText === "
        "'Sync now' && !b.disabled)"));
    const auto before = service_.manifest_count(kEmail);

    // Setting values are stored as JSON text, hence the double quotes inside the SQL string.
    chat().execute("UPDATE settings SET value = '\"dark\"' WHERE key = 'theme'");
    chat().execute("INSERT INTO providers (id, name, type, base_url, sort_order, hidden) "
                   "VALUES ('second', 'Second models', 'openai', 'http://127.0.0.1:9/v1', 1, 0)");
    // With a lifetime of zero, an upload address has expired as soon as it is issued, so the
    // upload is answered with 403.
    service_.set_presigned_lifetime(0ms);
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_NO_FATAL_FAILURE(on_a(shows(".data-sync-tab", "Upload failed with status 403")));
    // A failed upload must not be listed: the manifest count stays where it was.
    EXPECT_EQ(service_.manifest_count(kEmail), before);

    // Nothing is edited between the two runs, so "Synced: sent" can only come from the changes
    // that failed before. They must have stayed pending.
    service_.set_presigned_lifetime(10min);
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_NO_FATAL_FAILURE(on_a(shows(".sync-status-card", "Synced: sent")));
    EXPECT_GT(service_.manifest_count(kEmail), before);
    EXPECT_FALSE(evaluate("return document.querySelector('.sync-error') !== null;") == Json(true));
}

TEST_F(DataSync, TwoInstallationsRenamingTheSameChatEndWithOneTitle) {
    ASSERT_NO_FATAL_FAILURE(restore_on_b());
    ASSERT_NO_FATAL_FAILURE(b_settings_after_first_sync());
    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(true)));
    // Brings A up to date first, so that the two renames below are the only difference between the
    // installations.
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_NO_FATAL_FAILURE(on_a(shows(".sync-status-card", "Synced")));

    chat().execute("UPDATE conversations SET title = 'Named on the desktop'");
    ASSERT_NO_FATAL_FAILURE(rename_on_b("Named on the laptop"));
    // Both names exist before either side syncs, which makes this a real conflict. B uploads its
    // name, A pulls and settles the conflict, B picks up the result, and A's last run must find
    // nothing to do. That shows the two have converged and do not keep sending each other changes.
    ASSERT_NO_FATAL_FAILURE(sync_now(*other_));
    ASSERT_NO_FATAL_FAILURE(on_b(shows(".sync-status-card", "Synced: sent 1 change to the cloud.")));
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_NO_FATAL_FAILURE(on_a(shows(".sync-status-card", "Synced")));
    ASSERT_NO_FATAL_FAILURE(sync_now(*other_));
    ASSERT_NO_FATAL_FAILURE(on_b(shows(".sync-status-card", "Synced")));
    ASSERT_NO_FATAL_FAILURE(sync_now(session()));
    ASSERT_NO_FATAL_FAILURE(on_a(shows(".sync-status-card", "Everything is up to date.")));

    const auto on_a_title = chat().sql("SELECT title FROM conversations");
    auto on_b_title = other_->run(R"JS(
        const ipc = window.__TARN_IPC__;
        const db = await ipc.invoke('sqlite_open', { path: 'sqlite:vesk-tarn.db', staleSessionReplacementKey: 'e2e-sync' });
        return await ipc.invoke('sqlite_select', { sessionId: db.sessionId, sql: 'SELECT title FROM conversations', values: [] });
    )JS");
    ASSERT_TRUE(on_b_title && on_b_title->ok);
    // The test doesn't fix which name wins, only that both sides agree. The size check after it
    // rules out a conflict settled by duplicating the chat.
    EXPECT_EQ(on_b_title->value, on_a_title) << "both installations keep the same one of the two names";
    EXPECT_EQ(on_a_title.size(), 1U);
}

TEST_F(DataSync, SyncNowAndSyncStatusTypedInTheChatAnswerOnItsCard) {
    ASSERT_NO_FATAL_FAILURE(open_sign_in_link(session()));
    ASSERT_TRUE(testing::eventually([&] { return service_.manifest_count(kEmail) > 0; }, 60s));
    // The sign-in link opens the Cloud settings; once its sync is over, back to the chat.
    ASSERT_NO_FATAL_FAILURE(on_a(shows(".data-sync-tab", "Last synced")));
    ASSERT_NO_FATAL_FAILURE(on_a(
        "[...document.querySelectorAll('.sync-status-card button')].some((b) => b.innerText === "
        "'Sync now' && !b.disabled)"));
    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(false)));
    // Gives the command something to send; with no pending change the answer would not be "Synced:
    // sent".
    chat().execute("UPDATE settings SET value = '\"dark\"' WHERE key = 'theme'");
    chat().execute("INSERT INTO providers (id, name, type, base_url, sort_order, hidden) "
                   "VALUES ('second', 'Second models', 'openai', 'http://127.0.0.1:9/v1', 1, 0)");

    chat().send("/sync-now");
    ASSERT_NO_FATAL_FAILURE(on_a(shows("[data-screen=main]", "Synced: sent")));
    chat().send("/sync-status");
    ASSERT_NO_FATAL_FAILURE(on_a(shows("[data-screen=main]", "Data Sync: Ready on this device")));
    ASSERT_NO_FATAL_FAILURE(on_a(shows("[data-screen=main]", "Next step: use /sync-now when you want to sync immediately.")));
}

// A resolution of the first-sync choice: the buttons pressed and the summary it ends with.
struct Resolution {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // characters GoogleTest accepts there.
    const char* name;
    const char* button;
    // The question it may ask next, and the answer.
    const char* answer;
    // Text looked for in the status card; its appearance ends the wait in choose.
    const char* done;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Resolution. Without it, a failing case would be printed as raw bytes.
void PrintTo(const Resolution& resolution, std::ostream* out) {
    *out << resolution.name;
}

// A home that already has data signs in to an account whose cloud holds other data, and the
// choice of how to bring the two together waits while the user goes on chatting.
class FirstSyncChoiceWaits : public DataSync, public ::testing::WithParamInterface<Resolution> {
protected:
    // A fresh home that signs in and unlocks with the account's recovery key.
    void sign_in_on_a_new_home(const std::string& recovery_key) {
        // Run by hand in the middle of a test to swap the home, while the fixture's members, and
        // so the cloud account, live on. Afterwards session() and chat() mean the new home;
        // GoogleTest's own TearDown ends the last one.
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open_sign_in_link(session()));
        ASSERT_NO_FATAL_FAILURE(on_a(
            "[...document.querySelectorAll('.unlock-card button')]"
            ".some((each) => each.innerText === 'Continue' && !each.disabled)"));
        ASSERT_NO_FATAL_FAILURE(unlock_with_recovery_key(session(), recovery_key));
    }

    // Presses `button` in the first-sync choice, then `answer` if it asks, until `done` shows.
    void choose(std::string_view button, std::string_view answer, std::string_view done) {
        // Both presses are combined with false, so only the summary ends the wait. For "Merge",
        // one evaluation finds no question and presses "Keep both where it is safe", a later one
        // presses "Keep this device's version", and a last one sees the summary. If no question
        // comes up, the answer's button is never found and does no harm.
        ASSERT_NO_FATAL_FAILURE(on_a(shows(".sync-status-card", done) + " || (" +
                                         press(".first-sync-choice", answer) + " && false) || (" +
                                         press(".first-sync-choice", button) + " && false)",
                                     60s));
    }
};

TEST_P(FirstSyncChoiceWaits, TheChoiceKeepsTheChatWrittenMeanwhileHereAndInTheCloud) {
    const auto& resolution = GetParam();
    ASSERT_NO_FATAL_FAILURE(open_sign_in_link(session()));
    ASSERT_TRUE(testing::eventually([&] { return service_.manifest_count(kEmail) > 0; }, 60s));
    const auto recovery_key = invoke("sync_load_auth_state").value.value("recoveryKey", "");
    ASSERT_FALSE(recovery_key.empty());

    ASSERT_NO_FATAL_FAILURE(sign_in_on_a_new_home(recovery_key));
    ASSERT_NO_FATAL_FAILURE(on_a("document.querySelector('.first-sync-choice') !== null"))
        << "the new home's own rows make it ask";
    script_picnic_replies();
    // The choice is left open on purpose: the chat is written before it is made, and the settings
    // are reopened later to make it.
    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(false)));
    ASSERT_NO_FATAL_FAILURE(turn("Plan the picnic at the harbour", "Bring sandwiches."));
    ASSERT_TRUE(testing::eventually(
        [&] { return chat().sql("SELECT title FROM conversations").dump().find(kTitle) != std::string::npos; },
        30s));

    ASSERT_NO_FATAL_FAILURE(on_a(settings_shown(true)));
    ASSERT_NO_FATAL_FAILURE(choose(resolution.button, resolution.answer, resolution.done));
    // Queries whichever home is current when it is called, so the same lambda serves the third
    // home as well. The join leaves out chats without messages, so a title found here has at least
    // one message with it.
    const auto chat_rows = [&] {
        return chat().sql("SELECT c.title, m.content FROM conversations c JOIN messages m ON "
                          "m.conversation_id = c.id ORDER BY m.sequence").dump();
    };
    EXPECT_NE(chat_rows().find(kTitle), std::string::npos) << chat_rows();
    EXPECT_NE(chat_rows().find("Bring sandwiches."), std::string::npos) << chat_rows();

    // A third home restores what the cloud holds.
    ASSERT_NO_FATAL_FAILURE(sign_in_on_a_new_home(recovery_key));
    ASSERT_NO_FATAL_FAILURE(choose("Restore from cloud", "Continue", "Restored"));
    EXPECT_NE(chat_rows().find(kTitle), std::string::npos) << chat_rows();
    EXPECT_NE(chat_rows().find("Bring sandwiches."), std::string::npos) << chat_rows();
}

// The name generator gives each case a readable suffix, such as "Merge" in place of an index.
// Another resolution is covered by adding its button, answer and summary to this list.
INSTANTIATE_TEST_SUITE_P(
    Resolutions, FirstSyncChoiceWaits,
    ::testing::Values(Resolution{"Merge", "Keep both where it is safe", "Keep this device's version",
                                 "Merged this device with your saved data"},
                      Resolution{"UseThisDevice", "Use this device as the source", "Continue",
                                 "Used this device as the source"}),
    [](const ::testing::TestParamInfo<Resolution>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarn::e2e
