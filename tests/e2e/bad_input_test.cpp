/*
 * Sends malformed, unkeyed and oversized messages from the page to the running program and checks
 * that each one comes back as an exact error. Two routes are used: the raw WebKit message handler,
 * whose answer is an envelope with `ok` and `e`, and `window.__TARN_IPC__.invoke`, where a failure
 * is a rejected call. Each test also makes a good call after the bad ones, so a channel that broke
 * or refused everything would fail too.
 */
#include <fstream>
#include <vector>

#include "app_test.hpp"

namespace tarn::e2e {
namespace {

using BadInputTest = AppTest;

// Expected when the text does parse to a JSON object but carries no key, a null key or a wrong
// one.
constexpr const char* kRefused = "IPC call refused: the page is not the application's own";
// Expected for everything else. The shape is checked before the key: none of these messages has a
// key, yet they get this error and not the refusal.
constexpr const char* kNotAnObject = "Invalid IPC message: expected a JSON object";

// Posts `args[0]` on the raw channel, without the page script's key, and returns the envelope,
// which comes back as the message of the call's rejection.
constexpr const char* kPostRaw =
    "return JSON.parse(await window.webkit.messageHandlers.tarn.postMessage(args[0])"
    "    .catch((error) => error.message));";

Json refusal(std::string_view text) {
    return {{"ok", false}, {"e", text}};
}

TEST_F(BadInputTest, RawMessagesAreAnsweredWithAnErrorValue) {
    struct Case {
        // A JSON string is posted as text; any other value is posted as it is. So the object with
        // a correct `cmd` still counts as no object, because only text that parses to one is
        // accepted.
        Json message;
        const char* error;
    };
    for (const Case& raw : {
             Case{"not json at all", kNotAnObject},
             Case{"[1,2,3]", kNotAnObject},
             Case{"\"a string\"", kNotAnObject},
             Case{"{\"cmd\":\"app_get_host_platform\"", kNotAnObject},
             Case{42, kNotAnObject},
             Case{Json::object({{"cmd", "app_get_host_platform"}}), kNotAnObject},
             Case{"{\"cmd\":\"app_get_host_platform\"}", kRefused},
             Case{"{\"cmd\":\"app_get_host_platform\",\"payload\":{}}", kRefused},
             Case{"{\"key\":\"guessed\",\"cmd\":\"app_get_host_platform\"}", kRefused},
             Case{"{\"key\":null,\"cmd\":\"app_get_host_platform\"}", kRefused},
             Case{"{}", kRefused},
         }) {
        // The script catches the rejection and returns its parsed message, so a refused message
        // shows up here as a resolved run holding the envelope.
        EXPECT_EQ(run(kPostRaw, Json::array({raw.message})), resolved(refusal(raw.error)))
            << "message: " << raw.message;
    }
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
}

TEST_F(BadInputTest, CallsWithoutACommandNameAreRejected) {
    // These are page expressions pasted into the script, which lets `undefined` through, a value
    // JSON arguments cannot carry. The array would turn into a valid command name if converted to
    // a string, so it shows that the type is checked.
    for (const char* name : {"''", "undefined", "null", "42", "['app_get_host_platform']"}) {
        EXPECT_EQ(run(fmt::format("return await window.__TARN_IPC__.invoke({});", name)),
                  rejected("Invalid IPC message: missing command name"))
            << "command: " << name;
    }
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
}

TEST_F(BadInputTest, WrongArgumentsToAppLogEventAreRejectedAndLogNothing) {
    const std::string prefix = "invalid args `entry` for command `app_log_event`: ";
    struct Case {
        const char* args; // a page expression
        std::string error;
    };
    // An entry may also be an array whose elements fill the fields in order: two elements leave
    // `event` as the first one missing, and six are one too many. Where a case can name an event
    // it uses `bad-args-probe`, so an entry logged by mistake is found below.
    const Case cases[] = {
        {"{}", prefix + "command app_log_event missing required key entry"},
        {"{ entry: null }", prefix + "invalid type: null, expected a record"},
        {"{ entry: 'bad-args-probe' }",
         prefix + "invalid type: string \"bad-args-probe\", expected a record"},
        {"{ entry: 5 }", prefix + "invalid type: integer `5`, expected a record"},
        {"{ entry: ['info', 'e2e'] }", prefix + "missing field `event`"},
        {"{ entry: ['info', 'e2e', 'bad-args-probe', 'm', null, 'extra'] }",
         prefix + "invalid length 6, expected at most 5 elements"},
        {"{ entry: { level: 'info', target: 'e2e', event: 'bad-args-probe' } }",
         prefix + "missing field `message`"},
        {"{ entry: { level: 1, target: 'e2e', event: 'bad-args-probe', message: 'm' } }",
         prefix + "invalid type: integer `1`, expected a string"},
        {"{ entry: { level: 'info', target: 'e2e', event: 'bad-args-probe', message: ['m'] } }",
         prefix + "invalid type: sequence, expected a string"},
        {"new Uint8Array([1, 2, 3])",
         prefix + "command app_log_event expected a value for key entry but the IPC call used a "
                  "bytes payload"},
    };
    for (const Case& bad : cases) {
        EXPECT_EQ(run(fmt::format("return await window.__TARN_IPC__.invoke('app_log_event', {});",
                                  bad.args)),
                  rejected(bad.error))
            << bad.args;
    }
    // Carries the same event name as the bad entries. Finding exactly one such line proves both
    // that logging works and that no bad entry got through.
    const Json good = {{"entry",
                        {{"level", "info"},
                         {"target", "e2e"},
                         {"event", "bad-args-probe"},
                         {"message", "the good one"}}}};
    EXPECT_EQ(invoke("app_log_event", good), resolved(nullptr));
    const auto log = session().desktop().data_home() / "VeskTarn" / "logs" / "app.log";
    std::ifstream file(log);
    std::string line;
    std::vector<Json> probes;
    while (std::getline(file, line)) {
        // With exceptions turned off, a line that is not JSON gives a discarded value, which
        // `is_object` then skips.
        Json entry = Json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("event", "") == "bad-args-probe") {
            probes.push_back(entry);
        }
    }
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(probes.size(), 1u) << "only the good entry is logged";
    EXPECT_EQ(probes[0]["message"], "the good one");
}

// The limit is 64 * 1024 * 1024 = 67108864 bytes. Both texts are built inside the page, so the
// script sent to it stays small.
TEST_F(BadInputTest, MessagesOverTheSizeLimitAreRefusedUnread) {
    // 64 MiB of text in one argument, plus the envelope around it.
    const auto through_bridge = run(R"JS(
        const message = 'x'.repeat(64 * 1024 * 1024);
        return await window.__TARN_IPC__.invoke('app_log_event',
            { entry: { level: 'info', target: 'e2e', event: 'oversized', message } });
    )JS");
    EXPECT_FALSE(through_bridge.ok);
    // Must hold before the checks below, since `get<std::string>` throws on any other type.
    ASSERT_TRUE(through_bridge.value.is_string()) << through_bridge.value;
    EXPECT_TRUE(through_bridge.value.get<std::string>().starts_with("Invalid IPC message:"))
        << through_bridge.value;
    // The message alone fills the limit and the envelope takes it over. The total depends on the
    // envelope's length, so only the two ends of the error are compared.
    EXPECT_TRUE(
        through_bridge.value.get<std::string>().ends_with("exceed the limit of 67108864 bytes"))
        << through_bridge.value;

    const auto raw = run(R"JS(
        const text = JSON.parse(await window.webkit.messageHandlers.tarn.postMessage(
            'y'.repeat(64 * 1024 * 1024 + 1)).catch((error) => error.message));
        return text;
    )JS");
    // Exactly one byte over, so the whole text is known. The posted text is not JSON either;
    // getting the size error shows that the size is checked before parsing.
    EXPECT_EQ(raw, resolved(refusal("Invalid IPC message: 67108865 bytes exceed the limit of "
                                    "67108864 bytes")));
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
}

} // namespace
} // namespace tarn::e2e
