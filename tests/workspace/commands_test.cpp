/*
 * Sends the workspace commands by name, with JSON arguments, through the app's command registry
 * and checks the JSON that comes back. The fixture first gives the app a mount policy that allows
 * the test workspace, then call() passes a command through the harness and returns its answer. The
 * last test builds its invocations by hand, because it needs to see the thread on which the answer
 * arrives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/commands/table.hpp"
#include "policies/mount/state.hpp"
#include "support/command_harness.hpp"
#include "workspace/workspace_fixture.hpp"

namespace tarn::workspace {
namespace {

// The seven commands through the real command table, as the page calls them.
class WorkspaceCommands : public ::testing::Test {
protected:
    tarn::testing::CommandHarness harness;
    testing::WorkspaceFixture w;
    commands::Registry registry = app::commands::build_command_registry();

    void SetUp() override {
        auto state = std::make_shared<policies::mount::MountPolicyState>(w.top());
        // Done before any command runs, so that the policy the commands work under already covers
        // the workspace.
        state->replace_allowlist(w.allowlist());
        harness.app().manage(state);
    }

    // In the answer, ok tells whether the command itself was accepted and carried out. The value
    // is then its result, or the error text when ok is false.
    tarn::testing::CommandAnswer call(const std::string& command, Json arguments) {
        return harness.call(registry, command, std::move(arguments));
    }
};

TEST_F(WorkspaceCommands, FileToolsAnswerToolResults) {
    // The arguments of a command are in camel case, while the fields inside an edit keep their
    // underscores.
    const auto written = call("tool_write_file", {{"path", "src/app.ts"},
                                                  {"content", "export const app = 1;\n"},
                                                  {"workspaceRoot", w.ws_text()}});
    ASSERT_TRUE(written.ok) << written.value;
    // The 22 bytes are the 21 characters of the line and its line feed.
    EXPECT_EQ(written.value.dump(),
              R"({"success":true,"output":"Successfully wrote 22 bytes to src/app.ts"})");
    // The edit is given in its short array form. It is parsed from text because a braced list of
    // string pairs would become a JSON object instead of an array of arrays.
    const auto edited = call("tool_edit_file", {{"path", "src/app.ts"},
                                                {"edits", Json::parse(R"([["app","main"]])")},
                                                {"workspaceRoot", w.ws_text()}});
    EXPECT_EQ(edited.value["output"], "Successfully edited src/app.ts");
    EXPECT_EQ(w.read("src/app.ts"), "export const main = 1;\n");
    const auto read =
        call("tool_read_file",
             {{"path", "src/app.ts"}, {"startLine", 1}, {"workspaceRoot", w.ws_text()}});
    EXPECT_EQ(read.value["output"], "1\texport const main = 1;");
    const auto grep =
        call("tool_grep", {{"pattern", "main"}, {"path", "."}, {"workspaceRoot", w.ws_text()}});
    // The "./" comes from the path "." that was searched. The glob below has no such path and
    // answers relative to the workspace.
    EXPECT_EQ(grep.value["output"], "./src/app.ts:1:export const main = 1;");
    const auto glob = call("tool_glob", {{"pattern", "**/*.ts"}, {"workspaceRoot", w.ws_text()}});
    EXPECT_EQ(glob.value["output"], "src/app.ts");

    // A null replace_all is not the same as a missing one. It fails while the arguments are read,
    // so the command is rejected as a whole instead of answering with a tool result.
    const auto bad =
        call("tool_edit_file",
             {{"path", "src/app.ts"},
              {"edits", Json::parse(R"([{"old_text":"a","new_text":"b","replace_all":null}])")},
              {"workspaceRoot", w.ws_text()}});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.value.get<std::string>().starts_with(
        "invalid args `edits` for command `tool_edit_file`"))
        << bad.value;
}

TEST_F(WorkspaceCommands, ZovarCommandsAnswerRecords) {
    w.write("src/cart.ts", "export function cartTotal() {}\n");
    const auto scan = call("context_scout_scan",
                           {{"input", {{"workspacePath", w.ws_text()}, {"task", "cart total"}}}});
    ASSERT_TRUE(scan.ok) << scan.value;
    EXPECT_EQ(scan.value["hits"][0]["relativePath"], "src/cart.ts");
    EXPECT_EQ(scan.value["hits"][0]["codeMap"][0]["type"], "function");
    const auto collected =
        call("context_scout_collect_files",
             {{"input", {{"workspacePath", w.ws_text()}, {"paths", {"src/cart.ts"}}}}});
    ASSERT_TRUE(collected.ok);
    // Files collected by path are not ranked against a task, so their score is zero.
    EXPECT_EQ(collected.value[0]["score"], 0.0);
    // A workspace path of blanks counts as no workspace chosen.
    const auto refused =
        call("context_scout_scan", {{"input", {{"workspacePath", " "}, {"task", "x"}}}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Choose a workspace before using Zovar.");
}

// A walk of up to 1500 files and their parsing never holds up the thread that routes calls.
TEST_F(WorkspaceCommands, ZovarCommandsAnswerFromAnotherThread) {
    w.write("src/cart.ts", "export function cartTotal() {}\n");
    const Json scan = {{"input", {{"workspacePath", w.ws_text()}, {"task", "cart total"}}}};
    const Json collect = {{"input", {{"workspacePath", w.ws_text()}, {"paths", {"src/cart.ts"}}}}};
    for (const auto& [command, arguments] : {std::pair{"context_scout_scan", scan},
                                             std::pair{"context_scout_collect_files", collect}}) {
        // The responder refers to this promise, so the round must not end before the answer, which
        // the wait below sees to. A second answer would throw, since a promise takes one value.
        std::promise<std::thread::id> answered;
        auto answered_on = answered.get_future();
        platform::shell::Invocation invocation{
            command, arguments,
            platform::shell::Responder(command,
                                       [&answered](bool, platform::shell::StreamBody) {
                                           answered.set_value(std::this_thread::get_id());
                                       }),
            "main", harness.page()};
        ASSERT_TRUE(registry.handle(harness.app(), invocation)) << command;
        // The limit turns a command that never answers into a failure instead of a test that
        // hangs.
        ASSERT_EQ(answered_on.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // Naming a thread other than this one is enough: the command must not have answered from
        // within handle().
        EXPECT_NE(answered_on.get(), std::this_thread::get_id()) << command;
    }
}

} // namespace
} // namespace tarn::workspace
