#include "commands/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/reply_recorder.hpp"
#include "support/test_app.hpp"

namespace command_registry_test {

struct SessionsState {
    std::atomic<int> opened{0};
};

} // namespace command_registry_test

namespace tarn::commands {
namespace {

using boost::asio::awaitable;
using command_registry_test::SessionsState;
using platform::shell::Responder;
using testing::ReplyRecorder;

Invocation invocation(const std::string& command, Payload payload, ReplyRecorder& recorder) {
    return Invocation{command, std::move(payload), Responder(command, recorder.sink()), "main"};
}

Invocation invocation(const std::string& command, const char* json_text, ReplyRecorder& recorder) {
    return invocation(command, Payload(Json::parse(json_text)), recorder);
}

// Opens once; async handlers block on it so a test can look at the state before they answer.
class Gate {
public:
    void open() { promise_.set_value(); }
    std::shared_future<void> waiter() const { return future_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

class RegistryTest : public ::testing::Test {
protected:
    bool handle(Invocation& call) const { return registry_.handle(app_.handle(), call); }

    Registry registry_;
    std::shared_ptr<SessionsState> sessions_ = std::make_shared<SessionsState>();
    testing::TestApp app_{[this](platform::shell::Builder& builder) { builder.manage(sessions_); }};
};

TEST_F(RegistryTest, MatchesNamesExactlyAndCaseSensitively) {
    std::atomic<int> runs{0};
    registry_.add_sync("get_bot", [&runs](const Args&) -> CommandResult {
        ++runs;
        return Json("bot");
    });
    EXPECT_TRUE(registry_.contains("get_bot"));
    EXPECT_EQ(registry_.size(), 1U);

    const char* near_misses[] = {"Get_bot", "GET_BOT", "get_bot ",  " get_bot",      "get_bots",
                                 "get_bo",  "",        "get_bot\n", "plugin:get_bot"};
    for (const char* name : near_misses) {
        ReplyRecorder recorder;
        auto call = invocation(name, "{}", recorder);
        EXPECT_FALSE(handle(call)) << '"' << name << '"';
        EXPECT_FALSE(call.responder.answered()) << '"' << name << '"';
        EXPECT_FALSE(registry_.contains(name)) << '"' << name << '"';
    }
    EXPECT_EQ(runs.load(), 0);

    ReplyRecorder recorder;
    auto call = invocation("get_bot", "{}", recorder);
    EXPECT_TRUE(handle(call));
    EXPECT_EQ(runs.load(), 1);
    ASSERT_EQ(recorder.replies().size(), 1U);
    EXPECT_TRUE(recorder.replies()[0].ok);
    EXPECT_EQ(recorder.replies()[0].json_text, R"("bot")");
}

TEST_F(RegistryTest, UnknownAsyncLookalikeStartsNoTask) {
    std::atomic<int> runs{0};
    registry_.add_async("sync_get_queued_changes", [&runs](Args) -> awaitable<CommandResult> {
        ++runs;
        co_return Json(nullptr);
    });
    ReplyRecorder recorder;
    auto call = invocation("sync_get_queued_change", "{}", recorder);
    EXPECT_FALSE(handle(call));
    EXPECT_FALSE(call.responder.answered());
    // Prove the runtime has drained: a task spawned now has run once it answers.
    ReplyRecorder probe;
    auto known = invocation("sync_get_queued_changes", "{}", probe);
    ASSERT_TRUE(handle(known));
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(RegistryTest, SyncCommandsAnswerOnTheCallingThreadBeforeReturning) {
    std::thread::id handler_thread;
    registry_.add_sync("app_get_host_platform", [&](const Args& args) -> CommandResult {
        handler_thread = std::this_thread::get_id();
        return Json{{"command", args.command()}};
    });
    registry_.add_sync("get_workspace", [](const Args&) -> CommandResult { return Json(nullptr); });
    registry_.add_sync("set_workspace", [](const Args&) -> CommandResult {
        return fail("Failed to set workspace: \"quoted\" cause");
    });

    struct Row {
        const char* command;
        bool ok;
        const char* json_text;
    };
    const Row rows[] = {
        {"app_get_host_platform", true, R"({"command":"app_get_host_platform"})"},
        {"get_workspace", true, "null"},
        {"set_workspace", false, R"("Failed to set workspace: \"quoted\" cause")"},
    };
    for (const auto& row : rows) {
        ReplyRecorder recorder;
        auto call = invocation(row.command, "{}", recorder);
        ASSERT_TRUE(handle(call)) << row.command;
        EXPECT_TRUE(call.responder.answered()) << row.command;
        const auto replies = recorder.replies();
        ASSERT_EQ(replies.size(), 1U) << row.command;
        EXPECT_EQ(replies[0].ok, row.ok) << row.command;
        EXPECT_EQ(replies[0].json_text, row.json_text) << row.command;
        EXPECT_EQ(replies[0].thread, std::this_thread::get_id()) << row.command;
    }
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
}

TEST_F(RegistryTest, AReplyingCommandAnswersLaterThroughTheResponderItIsHanded) {
    std::optional<Responder> kept;
    registry_.add_sync_reply(
        "sqlite_execute",
        [&](const Args& args, Responder responder) {
            EXPECT_EQ(args.command(), "sqlite_execute");
            kept.emplace(std::move(responder));
        },
        [](const Args&) { return std::nullopt; });
    ReplyRecorder recorder;
    auto call = invocation("sqlite_execute", "{}", recorder);
    ASSERT_TRUE(handle(call));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(recorder.replies().empty());

    std::thread([&] { kept->resolve(Json{{"later", true}}); }).join();
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].json_text, R"({"later":true})");
}

TEST_F(RegistryTest, SyncDecodingFailureRejectsWithoutRunningTheWork) {
    std::atomic<int> revealed{0};
    registry_.add_sync("app_reveal_path", [&revealed](const Args& args) -> CommandResult {
        TARN_TRY(path, args.required<std::string>("path"));
        ++revealed;
        return Json(path);
    });
    struct Row {
        const char* payload;
        const char* error;
    };
    const Row rows[] = {
        {"{}", R"("invalid args `path` for command `app_reveal_path`: command app_reveal_path )"
               R"(missing required key path")"},
        {R"({"path":null})", R"("invalid args `path` for command `app_reveal_path`: invalid )"
                             R"(type: null, expected a string")"},
        {R"({"path":5})", R"("invalid args `path` for command `app_reveal_path`: invalid type: )"
                          R"(integer `5`, expected a string")"},
    };
    for (const auto& row : rows) {
        ReplyRecorder recorder;
        auto call = invocation("app_reveal_path", row.payload, recorder);
        ASSERT_TRUE(handle(call));
        const auto replies = recorder.replies();
        ASSERT_EQ(replies.size(), 1U) << row.payload;
        EXPECT_FALSE(replies[0].ok) << row.payload;
        EXPECT_EQ(replies[0].json_text, row.error) << row.payload;
    }
    EXPECT_EQ(revealed.load(), 0);
}

TEST_F(RegistryTest, SyncCommandMayBlockOnAnAsyncBody) {
    std::atomic<bool> body_on_caller{true};
    registry_.add_sync("sqlite_select", [&body_on_caller](const Args& args) -> CommandResult {
        const auto caller = std::this_thread::get_id();
        auto body = [](Args call, std::thread::id caller_thread,
                       std::atomic<bool>& on_caller) -> awaitable<CommandResult> {
            on_caller = std::this_thread::get_id() == caller_thread;
            TARN_CO_TRY(sql, call.required<std::string>("sql"));
            co_return Json{{"sql", sql}};
        };
        return args.app().runtime().block_on(body(args, caller, body_on_caller));
    });
    struct Row {
        const char* payload;
        bool ok;
        const char* json_text;
    };
    const Row rows[] = {
        {R"({"sql":"select 1"})", true, R"({"sql":"select 1"})"},
        {"{}", false,
         R"("invalid args `sql` for command `sqlite_select`: command sqlite_select missing )"
         R"(required key sql")"},
    };
    for (const auto& row : rows) {
        ReplyRecorder recorder;
        auto call = invocation("sqlite_select", row.payload, recorder);
        ASSERT_TRUE(handle(call));
        const auto replies = recorder.replies();
        ASSERT_EQ(replies.size(), 1U) << row.payload;
        EXPECT_EQ(replies[0].ok, row.ok) << row.payload;
        EXPECT_EQ(replies[0].json_text, row.json_text) << row.payload;
        EXPECT_EQ(replies[0].thread, std::this_thread::get_id()) << row.payload;
        EXPECT_FALSE(body_on_caller.load()) << row.payload;
    }
}

TEST_F(RegistryTest, CommandsWithoutJsonParametersIgnoreThePayload) {
    registry_.add_sync("get_home_dir",
                       [](const Args&) -> CommandResult { return Json("/home/u"); });
    const Payload payloads[] = {Payload(Json::object()), Payload(Json(nullptr)),
                                Payload(Json::parse(R"([1,"x"])")), Payload(Json("text")),
                                Payload(platform::shell::BytesPayload{"\x01\x02"})};
    for (const auto& payload : payloads) {
        ReplyRecorder recorder;
        auto call = invocation("get_home_dir", payload, recorder);
        ASSERT_TRUE(handle(call));
        const auto replies = recorder.replies();
        ASSERT_EQ(replies.size(), 1U);
        EXPECT_TRUE(replies[0].ok);
        EXPECT_EQ(replies[0].json_text, R"("/home/u")");
    }
}

TEST_F(RegistryTest, AsyncCommandsReturnAtOnceAndAnswerLaterFromTheRuntime) {
    Gate gate;
    std::promise<std::thread::id> handler_thread;
    registry_.add_async(
        "workspace_git_summary",
        [waiter = gate.waiter(), &handler_thread](Args args) -> awaitable<CommandResult> {
            handler_thread.set_value(std::this_thread::get_id());
            waiter.wait();
            TARN_CO_TRY(root, args.required<std::string>("workspaceRoot"));
            co_return Json{{"root", root}, {"window", "main"}};
        });
    ReplyRecorder recorder;
    auto call = invocation("workspace_git_summary", R"({"workspaceRoot":"/w"})", recorder);
    ASSERT_TRUE(handle(call));
    EXPECT_TRUE(recorder.replies().empty());

    auto started = handler_thread.get_future();
    const auto handler_id = started.get();
    EXPECT_NE(handler_id, std::this_thread::get_id());
    EXPECT_TRUE(recorder.replies().empty());

    gate.open();
    ASSERT_TRUE(recorder.wait_for(1));
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].json_text, R"({"root":"/w","window":"main"})");
    EXPECT_NE(replies[0].thread, std::this_thread::get_id());
}

TEST_F(RegistryTest, AsyncBadArgumentsAreHandledThenRejectedFromTheTask) {
    Gate gate;
    registry_.add_async("tool_read_file",
                        [waiter = gate.waiter()](Args args) -> awaitable<CommandResult> {
                            waiter.wait();
                            TARN_CO_TRY(path, args.required<std::string>("path"));
                            co_return Json(path);
                        });
    ReplyRecorder recorder;
    auto call = invocation("tool_read_file", R"({"path":["not","text"]})", recorder);
    ASSERT_TRUE(handle(call));
    EXPECT_TRUE(recorder.replies().empty());
    gate.open();
    ASSERT_TRUE(recorder.wait_for(1));
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].json_text,
              R"("invalid args `path` for command `tool_read_file`: invalid type: sequence, )"
              R"(expected a string")");
}

TEST_F(RegistryTest, AsyncCallsAnswerInTheOrderTheyFinish) {
    Gate first_gate;
    registry_.add_async("turn_queue_peek",
                        [waiter = first_gate.waiter()](Args args) -> awaitable<CommandResult> {
                            TARN_CO_TRY(name, args.required<std::string>("name"));
                            if (name == "first") {
                                waiter.wait();
                            }
                            co_return Json(name);
                        });
    ReplyRecorder recorder;
    auto first = invocation("turn_queue_peek", R"({"name":"first"})", recorder);
    auto second = invocation("turn_queue_peek", R"({"name":"second"})", recorder);
    ASSERT_TRUE(handle(first));
    ASSERT_TRUE(handle(second));
    ASSERT_TRUE(recorder.wait_for(1));
    first_gate.open();
    ASSERT_TRUE(recorder.wait_for(2));
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[0].json_text, R"("second")");
    EXPECT_EQ(replies[1].json_text, R"("first")");
}

TEST_F(RegistryTest, AsyncHandlersReachSharedStateThroughArgs) {
    registry_.add_async("sqlite_open", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(sessions, args.state<SessionsState>("sessions"));
        co_return Json(++sessions->opened);
    });
    registry_.add_async("sync_load_auth_state", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(missing, args.state<Registry>("syncRuntime"));
        co_return Json(missing->size());
    });

    ReplyRecorder opened;
    auto open_call = invocation("sqlite_open", "{}", opened);
    ASSERT_TRUE(handle(open_call));
    ASSERT_TRUE(opened.wait_for(1));
    EXPECT_EQ(opened.replies()[0].json_text, "1");
    EXPECT_EQ(sessions_->opened.load(), 1);

    ReplyRecorder refused;
    auto refused_call = invocation("sync_load_auth_state", "{}", refused);
    ASSERT_TRUE(handle(refused_call));
    ASSERT_TRUE(refused.wait_for(1));
    const auto reply = refused.replies()[0];
    EXPECT_FALSE(reply.ok);
    const auto error = Json::parse(reply.json_text);
    ASSERT_TRUE(error.is_string());
    EXPECT_TRUE(error.get<std::string>().starts_with(
        "state not managed for field `syncRuntime` on command `sync_load_auth_state`."))
        << reply.json_text;
}

TEST_F(RegistryTest, AsyncHandlerThatThrowsStillAnswersTheCall) {
    registry_.add_async("tool_shell", [](Args) -> awaitable<CommandResult> {
        throw std::runtime_error("handler broke");
        co_return Json(nullptr);
    });
    ReplyRecorder recorder;
    auto call = invocation("tool_shell", "{}", recorder);
    ASSERT_TRUE(handle(call));
    ASSERT_TRUE(recorder.wait_for(1));
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].json_text, R"("Command tool_shell ended without an answer")");
}

TEST_F(RegistryTest, ManyConcurrentAsyncCallsEachAnswerOnce) {
    registry_.add_async("semantic_memory_search", [](Args args) -> awaitable<CommandResult> {
        TARN_CO_TRY(index, args.required<int>("index"));
        co_return Json(index * 2);
    });
    constexpr int kCalls = 200;
    ReplyRecorder recorder;
    for (int i = 0; i < kCalls; ++i) {
        auto call = invocation("semantic_memory_search", Payload(Json{{"index", i}}), recorder);
        ASSERT_TRUE(handle(call));
    }
    ASSERT_TRUE(recorder.wait_for(kCalls));
    std::vector<int> seen(kCalls, 0);
    for (const auto& reply : recorder.replies()) {
        ASSERT_TRUE(reply.ok);
        const int doubled = Json::parse(reply.json_text).get<int>();
        ASSERT_EQ(doubled % 2, 0);
        ASSERT_LT(doubled / 2, kCalls);
        ++seen[doubled / 2];
    }
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(seen[i], 1) << i;
    }
    EXPECT_EQ(recorder.replies().size(), static_cast<std::size_t>(kCalls));
}

} // namespace
} // namespace tarn::commands
