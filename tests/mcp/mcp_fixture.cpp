/*
 * Builds the app state that the MCP tool and server tests run against, and gives them helpers to
 * call tools, send HTTP requests, run SQL and read emitted events. The tool fixture prepares a
 * database, registers the policies and services on the harness app, and then takes a tool context
 * from it; that order matters, since later steps use what earlier ones registered. The server
 * fixture adds a running local MCP server on top and speaks to it over a loopback socket. Events
 * from tools and bots end in one list, guarded by a mutex.
 */
#include "mcp_fixture.hpp"

#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "app/resources.hpp"
#include "channels/outbox/processor.hpp"
#include "database/app_db.hpp"
#include "mcp/server/listener.hpp"
#include "mcp/tools/dispatcher.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/connection.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/workspace_root.hpp"
#include "policies/network/setup.hpp"
#include "policies/senders/setup.hpp"
#include "support/sync_test_db.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::mcp::testing {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Unwraps a result or throws its error. The fixtures need this because GoogleTest's fatal
// assertions can't be used in constructors, and an exception there fails the test with the error
// text. For Result<void> there is no value to return.
template <class T> T must(Result<T> result) {
    if (!result) {
        throw std::runtime_error(result.error());
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

} // namespace

// Sends one request on a connection of its own and blocks until the whole answer is read.
// Connection and protocol failures throw, while HTTP error statuses come back as ordinary answers.
HttpAnswer http_request(int port, std::string_view method, std::string_view target,
                        const Headers& headers, std::string_view body) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, fmt::format("127.0.0.1:{}", port));
    // set replaces a field of the same name, so a caller can override Host, and the last of
    // several equal names wins.
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    request.body() = std::string(body);
    // Derives Content-Length from the body, so it has to follow the assignment of the body.
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit for response bodies to 64 MiB, so that large tool results don't
    // end in an error.
    parser.body_limit(64 * 1024 * 1024);
    // An answer to HEAD may state a Content-Length without sending a body; without this the read
    // would wait for bytes that never come.
    if (method == "HEAD") {
        parser.skip(true);
    }
    http::read(socket, buffer, parser);
    auto response = parser.release();
    HttpAnswer answer{
        .status = static_cast<int>(response.result_int()), .headers = {}, .body = response.body()};
    for (const auto& field : response) {
        // Names are stored in lower case, so tests look them up that way; a repeated header keeps
        // its last value. The cast to unsigned char is needed because tolower is undefined for
        // negative values.
        std::string name(field.name_string());
        for (auto& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        answer.headers[name] = std::string(field.value());
    }
    return answer;
}

McpToolTest::McpToolTest(std::vector<std::string> engines) {
    const auto& app = harness_.app();
    database_ = must(platform::shell::app_database_path(app.paths()));
    must(database::app_db_prepare(database_, false, sync::capture::rebuild_sync_capture));
    // Shared by the bots, the channel bridge and the tool context. It takes the lock because
    // events can arrive from runtime threads while a test reads the list.
    const auto record = [this](std::string_view event, const Json& payload) {
        std::lock_guard lock(events_mutex_);
        events_.push_back(Json{{"event", std::string(event)}, {"payload", payload}});
    };
    app.manage(std::make_shared<server::McpPendingApprovalsState>());
    auto gates = std::make_shared<database::write_gate::SyncRuntimeState>();
    // Opened once the database has been prepared above, so nothing is told that it is ready too
    // early.
    gates->set_database_ready(true);
    gates->set_background_work_enabled(true);
    app.manage(gates);
    policies::senders::register_sender_policy(app);
    must(policies::mount::register_mount_policy(app));
    must(policies::network::register_network_guard(app, app::network_guard_bundle_json()));
    app.manage(std::make_shared<containers::runtime::ContainerRuntime>(app, std::move(engines)));
    auto bots = std::make_shared<bots::BotManager>(
        app.runtime().executor(), policies::mount::managed_workspace_root(app.paths()),
        [record](const bots::BotUpdateEvent& update) {
            record(bots::kBotUpdateEvent, json::write(update));
        });
    app.manage(bots);
    // Reads the sender policy state back from the app, so it must come after
    // register_sender_policy, and it shares the bots and gates made above.
    app.manage(channels::bridge::ChannelBridge::create(
        {app, record, bots, app.state<policies::senders::SenderPolicyState>(), gates}));
    auto context = must(tools::tool_context(app));
    // Redirects the context's events into the recorded list; this has to happen before the context
    // is moved into its member.
    context.emit = record;
    context_.emplace(std::move(context));
}

McpToolTest::~McpToolTest() {
    // Stops the runtime before the members are destroyed, since the recording callback holds this
    // object and writes to its event list.
    harness_.app().runtime().shutdown();
}

// Blocks until the tool call has finished, which also keeps the local result alive while the sink
// refers to it. If the sink were not called, the answer would be a null JSON value.
Json McpToolTest::call_tool(const std::string& name, const Json& arguments) {
    Json result;
    const tools::ResultSink keep = [&result](const Json& made) { result = made; };
    harness_.app().runtime().block_on(tools::run_tool_call(*context_, name, arguments, keep));
    return result;
}

// Expects exactly one content item of type text. The expectations don't stop the test, but a
// missing key then throws from at.
std::string McpToolTest::result_text(const Json& result) {
    EXPECT_TRUE(result.contains("content"));
    EXPECT_EQ(result.at("content").size(), 1u);
    const Json& item = result.at("content").at(0);
    EXPECT_EQ(item.at("type"), "text");
    return item.at("text").get<std::string>();
}

// Holds results to a strict shape: a success has content and nothing else, and an error says
// isError true. An explicit isError of false would therefore fail the test.
bool McpToolTest::is_error(const Json& result) {
    if (!result.contains("isError")) {
        EXPECT_EQ(result.size(), 1u);
        return false;
    }
    EXPECT_EQ(result.at("isError"), true);
    return true;
}

// Opens a connection of its own for each call, so test data goes in without borrowing a connection
// from the app.
void McpToolTest::exec(std::string_view sql) {
    auto connection = must(platform::sqlite::Connection::open(database_, {}));
    if (auto done = connection.execute_script(sql); !done) {
        throw std::runtime_error(done.error());
    }
}

Json McpToolTest::query(std::string_view sql) {
    auto connection = must(platform::sqlite::Connection::open(database_, {}));
    return tarn::testing::rows(connection, sql);
}

// Returns a copy made under the lock, so the caller can walk through it while new events are still
// being recorded.
std::vector<Json> McpToolTest::events() const {
    std::lock_guard lock(events_mutex_);
    return events_;
}

// Keeps the order in which the events were recorded, and gives an empty list when the name never
// occurred.
std::vector<Json> McpToolTest::payloads(std::string_view event) const {
    std::lock_guard lock(events_mutex_);
    std::vector<Json> picked;
    for (const auto& recorded : events_) {
        if (recorded.at("event") == event) {
            picked.push_back(recorded.at("payload"));
        }
    }
    return picked;
}

// Left out of the constructor, so tests decide when queued messages begin to be processed. It
// works on the same bots, channels and sync gates as the tool context.
void McpToolTest::start_outbox_processor() {
    channels::outbox::spawn_processor(harness_.app(), context_->bots, context_->channels,
                                      context_->sync_runtime);
}

server::McpPendingApprovalRecord McpToolTest::approval(std::string id, std::int64_t created_at) {
    server::McpPendingApprovalRecord record;
    record.id = std::move(id);
    record.source = "conversation";
    record.tool_name = "shell";
    // Built from record.id because the id parameter has already been moved from.
    record.title = "Run " + record.id;
    record.description = "Runs a command.";
    record.allow_label = "Allow Once";
    record.remember_label = "Allow Similar";
    record.deny_label = "Deny";
    record.created_at = created_at;
    return record;
}

McpServerTest::McpServerTest(std::vector<std::string> engines)
    : McpToolTest(std::move(engines)), state_(std::make_shared<server::LocalMcpServerState>(0)) {
    // Starting doesn't yet mean listening, so the next step waits up to five seconds for the
    // server's state and throws if it isn't running.
    server::ensure_started(state_, context());
    const auto info =
        harness().app().runtime().block_on(state_->info_after_start(std::chrono::seconds(5)));
    if (!info.running) {
        throw std::runtime_error("the MCP server did not start");
    }
    port_ = std::stoi(info.url.substr(info.url.rfind(':') + 1));
}

HttpAnswer McpServerTest::post(const Json& body, const Headers& extra) {
    Headers headers = {{"Content-Type", "application/json"}, {"Authorization", bearer()}};
    // Extra headers go last, and http_request lets later ones replace earlier ones, so a test can
    // pass its own Authorization to override the valid token.
    headers.insert(headers.end(), extra.begin(), extra.end());
    return http_request(port_, "POST", "/mcp", headers, body.dump());
}

// The request id can stay fixed at 1 because each call has its own connection and waits for its
// answer.
HttpAnswer McpServerTest::rpc(std::string_view method, const Json& params, const Headers& extra) {
    return post(
        Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", std::string(method)}, {"params", params}},
        extra);
}

} // namespace tarn::mcp::testing
