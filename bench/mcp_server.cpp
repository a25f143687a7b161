// Latency and throughput of the local MCP server over loopback keep-alive HTTP: tools/list and a
// saved-data tools/call, with one client and with 8, beside a bare Beast endpoint that answers a
// fixed JSON body in the same run (the floor). Goal: tools/list p50 under 0.17 ms and at least
// 6,000 requests per second from one client. Prints; asserts nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "database/app_db.hpp"
#include "elapsed.hpp"
#include "mcp/server/listener.hpp"
#include "mcp/server/local_server_state.hpp"
#include "platform/shell/platform_paths.hpp"
#include "support/command_harness.hpp"
#include "sync/capture/capture.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kManyClients = 8;
// tools/call opens a database connection per call, so it gets fewer rounds.
constexpr int kListRequests = 5000;
constexpr int kCallRequests = 1000;
constexpr int kWarmup = 200;

struct Figures {
    double p50_ms = 0;
    double p99_ms = 0;
    double requests_per_second = 0;
};

// One keep-alive connection sending the same request `count` times; answers each latency.
std::vector<double> run_client(int port, const std::string& authorization, const std::string& body,
                               int count) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    socket.set_option(tcp::no_delay(true));
    http::request<http::string_body> request(http::verb::post, "/mcp", 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.set(http::field::authorization, authorization);
    request.body() = body;
    request.prepare_payload();
    beast::flat_buffer buffer;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count + kWarmup; ++i) {
        const auto started = Clock::now();
        http::write(socket, request);
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        if (response.result() != http::status::ok) {
            std::fprintf(stderr, "unexpected status %u\n", response.result_int());
            std::exit(1);
        }
        if (i >= kWarmup) {
            latencies.push_back(tarn::bench::millis_since(started));
        }
    }
    return latencies;
}

Figures measure(int port, const std::string& authorization, const std::string& body, int clients,
                int per_client) {
    const auto started = Clock::now();
    std::vector<std::future<std::vector<double>>> runs;
    for (int c = 0; c < clients; ++c) {
        runs.push_back(
            std::async(std::launch::async, run_client, port, authorization, body, per_client));
    }
    std::vector<double> all;
    for (auto& run : runs) {
        auto latencies = run.get();
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    const double seconds = tarn::bench::seconds_since(started);
    std::ranges::sort(all);
    return Figures{
        .p50_ms = all[all.size() / 2],
        .p99_ms = all[all.size() * 99 / 100],
        .requests_per_second = static_cast<double>(clients) * (per_client + kWarmup) / seconds,
    };
}

// The floor: Beast on the same kind of runtime answering one fixed JSON body.
asio::awaitable<void> bare_session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    while (true) {
        http::request<http::string_body> request;
        auto [error, read] =
            co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
        if (error) {
            co_return;
        }
        http::response<http::string_body> response(http::status::ok, 11);
        response.set(http::field::content_type, "application/json");
        response.body() = R"({"jsonrpc":"2.0","id":1,"result":{}})";
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        auto [write_error, written] =
            co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
        if (write_error) {
            co_return;
        }
    }
}

asio::awaitable<void> bare_accept(tcp::acceptor& acceptor) {
    while (true) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(acceptor.get_executor(), bare_session(std::move(socket)), asio::detached);
    }
}

void print(const char* name, const Figures& figures) {
    std::printf("  %-34s p50 %.3f ms  p99 %.3f ms  %8.0f req/s  %s\n", name, figures.p50_ms,
                figures.p99_ms, figures.requests_per_second, tarn::bench::machine_load().c_str());
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    tarn::testing::CommandHarness harness;
    const auto& app = harness.app();
    const auto database = tarn::platform::shell::app_database_path(app.paths());
    if (!database || !tarn::database::app_db_prepare(*database, false,
                                                     tarn::sync::capture::rebuild_sync_capture)) {
        std::fprintf(stderr, "cannot prepare the application database\n");
        return 1;
    }
    const tarn::mcp::tools::ToolContext tools{
        .paths = app.paths(),
        .runtime = app.runtime(),
        .emit = [](std::string_view, const tarn::Json&) {},
        .approvals = std::make_shared<tarn::mcp::server::McpPendingApprovalsState>(),
        .sync_runtime = std::make_shared<tarn::database::write_gate::SyncRuntimeState>(),
        .sender_policy = std::make_shared<tarn::policies::senders::SenderPolicyState>(),
        // Only tools/list and a saved-data tool are measured: no agent or channel tool runs.
        .bots = nullptr,
        .containers = nullptr,
        .mount_policy = nullptr,
        .network_guard = nullptr,
        .channels = nullptr,
    };
    auto state = std::make_shared<tarn::mcp::server::LocalMcpServerState>(0);
    tarn::mcp::server::ensure_started(state, tools);
    const auto info = app.runtime().block_on(state->info_after_start(std::chrono::seconds(5)));
    const int port = std::stoi(info.url.substr(info.url.rfind(':') + 1));
    const std::string authorization = info.authorization_header;

    asio::io_context bare_io;
    tcp::acceptor bare(bare_io, {asio::ip::address_v4::loopback(), 0});
    asio::co_spawn(bare_io, bare_accept(bare), asio::detached);
    std::vector<std::thread> bare_threads;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        bare_threads.emplace_back([&bare_io] { bare_io.run(); });
    }
    const int bare_port = bare.local_endpoint().port();

    const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_conversations","arguments":{"limit":20}}})";

    std::printf("local MCP server over loopback keep-alive HTTP\n");
    std::printf("goal: tools/list p50 under 0.170 ms, at least 6000 req/s from one client\n");
    for (const int clients : {1, kManyClients}) {
        std::printf("%d client(s):  %s\n", clients, tarn::bench::machine_load().c_str());
        print("bare Beast fixed JSON (floor)",
              measure(bare_port, authorization, list, clients, kListRequests / clients));
        print("tools/list", measure(port, authorization, list, clients, kListRequests / clients));
        print("tools/call list_conversations",
              measure(port, authorization, call, clients, kCallRequests / clients));
    }
    bare_io.stop();
    for (auto& thread : bare_threads) {
        thread.join();
    }
    app.runtime().shutdown();
    return 0;
}
