// Latency and throughput of the local MCP server over loopback keep-alive HTTP: tools/list and a
// saved-data tools/call, with one client and with 8, beside a bare Beast endpoint that answers a
// fixed JSON body in the same run (the floor), beside the tool's query and row mapping run
// straight on database connections, one per thread (the floor of the tool call), and beside the
// same Beast endpoint reading each request and answering it with the tool's answer built from
// rows read once (the protocol's share of a call: the HTTP exchange, the JSON-RPC envelope and
// the result escaped as text content). One client's call, its query and the protocol's share are
// measured in turns, so that all three meet the same load. Goals: tools/list
// p50 under 0.17 ms and at least 6,000 requests per second from one client; one client's
// tools/call p50 within 2x of its direct query; 8 clients' tools/call at least half the direct
// queries' rate on 8 threads. Prints; asserts nothing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
#include "goal_row.hpp"
#include "mcp/server/endpoint.hpp"
#include "mcp/server/listener.hpp"
#include "mcp/server/local_server_state.hpp"
#include "mcp/tools/results.hpp"
#include "mcp/tools/row_projections.hpp"
#include "models/providers/provider_management.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/values.hpp"
#include "support/command_harness.hpp"
#include "sync/capture/capture.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Drives the application's MCP server and two bare Beast endpoints with the same blocking HTTP
// client, and runs the direct query on its own connections. Each run returns a list of latencies,
// which spread_of reduces to Figures; measure and measure_direct gather them from parallel
// threads, measure_in_turns from alternating single runs. Setup order matters: the database is
// prepared before it is seeded, and it is seeded before the rows for the protocol endpoint are
// read. main compares that endpoint's answer with the server's before timing anything, then
// derives the goals from the stored figures.
constexpr int kManyClients = 8;
// Request totals are shared among the clients: with 8 clients, 5000 becomes 625 each and 4000
// becomes 500 each.
constexpr int kListRequests = 5000;
constexpr int kCallRequests = 4000;
// Added on top of the requested count for each connection or thread, and again for each turn in
// measure_in_turns. Warm-up runs are left out of the latencies but counted in the rates.
constexpr int kWarmup = 200;
constexpr int kConversations = 100;
constexpr int kCallLimit = 20;
// This ratio is an upper limit, on call time over query time; the next is a lower limit, on call
// rate over query rate.
constexpr double kCallLatencyGoal = 2.0;
constexpr double kCallRateGoal = 0.5;

// The percentiles describe only the runs after warm-up, while the rate covers the whole elapsed
// time, warm-up and connecting included.
struct Figures {
    double p50_ms = 0;
    double p99_ms = 0;
    double requests_per_second = 0;
};

// Builds an HTTP/1.1 request, which keeps the connection open by default, as run_client needs to
// send many requests on one socket.
http::request<http::string_body> post(const std::string& authorization, const std::string& body) {
    http::request<http::string_body> request(http::verb::post, "/mcp", 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.set(http::field::authorization, authorization);
    request.body() = body;
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    request.prepare_payload();
    return request;
}

// One keep-alive connection sending the same request `count` times; answers each latency.
std::vector<double> run_client(int port, const std::string& authorization, const std::string& body,
                               int count) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    // Turns off Nagle's algorithm, so that small requests are not held back waiting for an
    // acknowledgement and the delay counted as server time.
    socket.set_option(tcp::no_delay(true));
    const auto request = post(authorization, body);
    // Lives outside the loop because a read may leave bytes beyond the current response in it, and
    // the next read has to start with them.
    beast::flat_buffer buffer;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count + kWarmup; ++i) {
        const auto started = Clock::now();
        http::write(socket, request);
        // A fresh message for each read, so that nothing from the previous response's headers or
        // body is carried over.
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        // Any status but 200 ends the whole process, even from a worker thread, since latencies of
        // error answers would distort the figures.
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

// The body of the answer to one request.
std::string answer_of(int port, const std::string& authorization, const std::string& body) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    http::write(socket, post(authorization, body));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return std::move(response.body());
}

// Takes the list by value because it sorts it. `rounds` has to count the warm-up runs too, since
// `seconds` spans them. The list must not be empty.
Figures spread_of(std::vector<double> all, int rounds, double seconds) {
    std::ranges::sort(all);
    // Percentiles are picked by index without interpolation: of 4000 sorted values, p50 is the one
    // at index 2000 and p99 the one at index 3960.
    return Figures{
        .p50_ms = all[all.size() / 2],
        .p99_ms = all[all.size() * 99 / 100],
        .requests_per_second = static_cast<double>(rounds) / seconds,
    };
}

// Runs one thread and one connection per client. With 8 clients of 500 requests, the percentiles
// cover 4000 latencies and the rate counts 8 * (500 + 200) = 5600 requests.
Figures measure(int port, const std::string& authorization, const std::string& body, int clients,
                int per_client) {
    const auto started = Clock::now();
    std::vector<std::future<std::vector<double>>> runs;
    for (int c = 0; c < clients; ++c) {
        // The async policy forces a real thread for each client; a deferred task would run only at
        // get(), one client after another. The strings are copied into each task.
        runs.push_back(
            std::async(std::launch::async, run_client, port, authorization, body, per_client));
    }
    std::vector<double> all;
    // get() waits for each client in launch order, so the elapsed time below runs until the
    // slowest one has finished.
    for (auto& run : runs) {
        auto latencies = run.get();
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    return spread_of(std::move(all), clients * (per_client + kWarmup),
                     tarn::bench::seconds_since(started));
}

// main compares the answer built from these rows with the server's own, so a change of columns,
// order or limit in just one of the two places stops the benchmark.
constexpr const char* kCallQuery = "SELECT * FROM conversations ORDER BY updated_at DESC LIMIT ?1";

// Ends the benchmark when the database cannot be opened; otherwise the caller owns the connection
// moved out of the result.
tarn::platform::sqlite::Connection
open_connection(const tarn::models::providers::ProviderContext& context) {
    auto connection = tarn::models::providers::open_app_db(context);
    if (!connection) {
        tarn::bench::fail_with(connection.error());
    }
    return std::move(*connection);
}

// The tool call's own work: its query and the text of its rows.
std::string direct_rows(tarn::platform::sqlite::Connection& connection) {
    // Bound to ?1 in kCallQuery, the same limit that the tools/call request passes as its
    // argument.
    const std::vector<tarn::Json> values{tarn::Json(kCallLimit)};
    tarn::mcp::tools::RowsText rows(tarn::mcp::tools::conversation_columns());
    int count = 0;
    const auto read = tarn::platform::sqlite::for_each_row(
        connection, kCallQuery, values, "direct read",
        [&](const tarn::platform::sqlite::RowReader& row) -> tarn::Status {
            rows.add(row);
            ++count;
            return {};
        });
    // take() is called on an rvalue and uses up the collected rows, so it has to come after the
    // read.
    std::string text = std::move(rows).take();
    // Exactly kCallLimit rows are required: a short read, as from an unseeded table, would make
    // the floor look faster than the call it bounds.
    if (!read || count != kCallLimit || text.empty()) {
        tarn::bench::fail_with("the direct read failed");
    }
    return text;
}

// The tool call's own work `count` times on one connection of this thread's; answers each
// latency.
std::vector<double> run_direct(const tarn::models::providers::ProviderContext& context, int count) {
    // Opened before the first latency is taken, so opening shows up only in the elapsed time
    // behind the rate, as connecting does in run_client.
    auto connection = open_connection(context);
    std::vector<double> latencies;
    for (int i = 0; i < count + kWarmup; ++i) {
        const auto started = Clock::now();
        direct_rows(connection);
        if (i >= kWarmup) {
            latencies.push_back(tarn::bench::millis_since(started));
        }
    }
    return latencies;
}

Figures measure_direct(const tarn::models::providers::ProviderContext& context, int threads,
                       int per_thread) {
    const auto started = Clock::now();
    std::vector<std::future<std::vector<double>>> runs;
    for (int t = 0; t < threads; ++t) {
        // The context is passed by reference, which holds because all the futures are collected
        // before this function returns.
        runs.push_back(std::async(std::launch::async, run_direct, std::cref(context), per_thread));
    }
    std::vector<double> all;
    for (auto& run : runs) {
        auto latencies = run.get();
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    return spread_of(std::move(all), threads * (per_thread + kWarmup),
                     tarn::bench::seconds_since(started));
}

// One measured operation: answers the latency of each of `count` runs after a warm-up.
using Run = std::function<std::vector<double>(int count)>;

// The one-client figures of `runs`, measured in turns of a slice each, so that every run sees
// the same load on a machine whose load drifts: measured one after another, a floor and the call
// it bounds met different loads, and a round's ratio said more about the load than the code.
std::vector<Figures> measure_in_turns(const std::vector<Run>& runs, int count) {
    // With a count of 4000 each turn measures 500 runs after 200 warm-up runs. The division drops
    // a remainder, so a count that is not a multiple of 8 yields fewer runs.
    constexpr int kTurns = 8;
    std::vector<std::vector<double>> latencies(runs.size());
    std::vector<double> seconds(runs.size(), 0);
    for (int turn = 0; turn < kTurns; ++turn) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const auto started = Clock::now();
            // Each slice starts anew, with its own connection and warm-up. Its time is added to
            // this run's sum alone, so the rate ignores the turns of the others.
            auto slice = runs[r](count / kTurns);
            seconds[r] += tarn::bench::seconds_since(started);
            latencies[r].insert(latencies[r].end(), slice.begin(), slice.end());
        }
    }
    std::vector<Figures> figures;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // Mirrors what the slices really ran: 8 * (500 + 200) = 5600 runs for a count of 4000.
        figures.push_back(spread_of(std::move(latencies[r]), kTurns * (count / kTurns + kWarmup),
                                    seconds[r]));
    }
    return figures;
}

// Needs the conversations table to exist already, so main prepares the database first.
void seed_conversations(const tarn::models::providers::ProviderContext& context) {
    auto connection = tarn::models::providers::open_app_db(context);
    if (!connection) {
        tarn::bench::fail_with(connection.error());
    }
    // The recursive query counts from 1 to kConversations. updated_at is padded to four digits, so
    // that text order equals number order ('2024-02-0099' sorts before '2024-02-0100'), and its
    // values are distinct. The newest 20 of 100 are thus conversation-100 down to conversation-81
    // in a fixed order, which the comparison of answers in main depends on.
    const auto inserted = connection->execute_script(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO conversations (id, title, created_at, updated_at) SELECT "
        "'conversation-' || i, 'Conversation ' || i, '2024-01-01', printf('2024-02-%04d', i) "
        "FROM n",
        kConversations));
    if (!inserted) {
        tarn::bench::fail_with(fmt::format("cannot seed conversations: {}", inserted.error()));
    }
}

// The JSON body of the answer to a request.
using Answer = std::function<std::string(const tarn::mcp::server::HttpRequest&)>;

// The floors: Beast on the same kind of runtime answering each request with `answer`.
asio::awaitable<void> bare_session(tcp::socket socket, const Answer& answer) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    while (true) {
        tarn::mcp::server::HttpRequest request;
        // as_tuple hands errors back as values, so a client closing its connection ends the
        // session quietly instead of throwing.
        auto [error, read] =
            co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
        if (error) {
            co_return;
        }
        http::response<http::string_body> response(http::status::ok, 11);
        response.set(http::field::content_type, "application/json");
        response.body() = answer(request);
        // Follows the client's wish, so the measured connections stay open between requests.
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        auto [write_error, written] =
            co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
        if (write_error) {
            co_return;
        }
    }
}

// Accepts without end and gives each connection a detached coroutine, so a slow client does not
// hold up the next. Only stopping the io_context halts it.
asio::awaitable<void> bare_accept(tcp::acceptor& acceptor, const Answer& answer) {
    while (true) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(acceptor.get_executor(), bare_session(std::move(socket), answer),
                       asio::detached);
    }
}

// What the server does for a tools/call beside the tool: reads the JSON-RPC request and answers
// `rows` as the result's text.
Answer tool_call_answer(std::string rows) {
    // The closure owns the rows and only reads them, so sessions on several threads can call it at
    // the same time.
    return [rows = std::move(rows)](const tarn::mcp::server::HttpRequest& request) {
        auto read = tarn::mcp::server::read_json_rpc_request(request);
        // get_if gives null when the reader returned something other than a request. Anything but
        // a tools/call ends the run, because the floor would then measure different work.
        const auto* rpc = std::get_if<tarn::mcp::server::JsonRpcRequest>(&read);
        if (rpc == nullptr || rpc->method != "tools/call") {
            tarn::bench::fail_with("the protocol floor got no tools/call");
        }
        // The envelope is built anew for each request with that request's id; only the row text is
        // reused.
        return tarn::mcp::server::tool_call_body(rpc->id, tarn::mcp::tools::ok_text(rows));
    };
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

void print(const char* name, const Figures& figures) {
    std::printf("  %-34s p50 %.3f ms  p99 %.3f ms  %8.0f req/s  %s\n", name, figures.p50_ms,
                figures.p99_ms, figures.requests_per_second, tarn::bench::machine_load().c_str());
}

} // namespace

int main() {
    // Line buffering makes each result appear as soon as it is printed, even when the output goes
    // to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    tarn::testing::CommandHarness harness;
    const auto& app = harness.app();
    const auto database = tarn::platform::shell::app_database_path(app.paths());
    // Has to succeed before the server starts and before the seeding, as both work on this
    // database.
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
    // Blocks the main thread until the server's details are available; the port and the
    // authorization header used below come from them.
    const auto info = app.runtime().block_on(state->info_after_start(std::chrono::seconds(5)));
    const int port = std::stoi(info.url.substr(info.url.rfind(':') + 1));
    const std::string authorization = info.authorization_header;

    const auto providers = tools.providers();
    seed_conversations(providers);
    auto rows_connection = open_connection(providers);
    const Answer fixed_answer = [](const tarn::mcp::server::HttpRequest&) {
        return std::string(R"({"jsonrpc":"2.0","id":1,"result":{}})");
    };
    // The rows are read once here, after the seeding, so the protocol endpoint never touches the
    // database while it is measured.
    const Answer call_answer = tool_call_answer(direct_rows(rows_connection));

    asio::io_context bare_io;
    // Port 0 lets the system pick a free port, which local_endpoint reports further down.
    tcp::acceptor bare(bare_io, {asio::ip::address_v4::loopback(), 0});
    // The accept loops are queued before any thread calls run(), which would return at once if the
    // io_context had no work.
    asio::co_spawn(bare_io, bare_accept(bare, fixed_answer), asio::detached);
    tcp::acceptor protocol(bare_io, {asio::ip::address_v4::loopback(), 0});
    asio::co_spawn(bare_io, bare_accept(protocol, call_answer), asio::detached);
    std::vector<std::thread> bare_threads;
    // Uses at least two threads, also where hardware_concurrency cannot tell and returns 0.
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        bare_threads.emplace_back([&bare_io] { bare_io.run(); });
    }
    const int bare_port = bare.local_endpoint().port();
    const int protocol_port = protocol.local_endpoint().port();

    const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    // Doubled braces become single ones in the formatted text; the one real placeholder receives
    // the limit, giving `"limit":20`.
    const std::string call = fmt::format(
        R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"list_conversations","arguments":{{"limit":{}}}}}}})",
        kCallLimit);
    // The bodies have to match byte for byte. This shows that the protocol endpoint sends the same
    // answer as the server, so the difference between their times can be put down to the work
    // behind the answer.
    if (answer_of(port, authorization, call) != answer_of(protocol_port, authorization, call)) {
        tarn::bench::fail_with("the protocol floor does not answer what the server answers");
    }
    // Kept outside the blocks below because the ratios at the end need them.
    Figures one_call;
    Figures one_direct;
    Figures one_protocol;
    Figures many_calls;
    Figures many_direct;

    std::printf("local MCP server over loopback keep-alive HTTP\n");
    std::printf("goal: tools/list p50 under 0.170 ms, at least 6000 req/s from one client\n");
    std::printf(
        "goal: tools/call list_conversations (%d of %d rows) p50 within %.1fx of its direct "
        "query from one client, at least %.1fx the direct rate with %d clients\n",
        kCallLimit, kConversations, kCallLatencyGoal, kCallRateGoal, kManyClients);
    // Measures the bare endpoint right before the server with the same request and client count,
    // so the two lines can be read against each other.
    const auto print_lists = [&](int clients) {
        std::printf("%d client(s):  %s\n", clients, tarn::bench::machine_load().c_str());
        print("bare Beast fixed JSON (floor)",
              measure(bare_port, authorization, list, clients, kListRequests / clients));
        print("tools/list", measure(port, authorization, list, clients, kListRequests / clients));
    };
    {
        print_lists(1);
        // The figures come back in the order of this list: direct query, protocol share, then the
        // call itself.
        const auto figures = measure_in_turns(
            {[&](int count) { return run_direct(providers, count); },
             [&](int count) { return run_client(protocol_port, authorization, call, count); },
             [&](int count) { return run_client(port, authorization, call, count); }},
            kCallRequests);
        one_direct = figures[0];
        one_protocol = figures[1];
        one_call = figures[2];
        print("direct query + mapping (call floor)", one_direct);
        print("protocol share (answer, no query)", one_protocol);
        print("tools/call list_conversations", one_call);
    }
    {
        print_lists(kManyClients);
        // The runs with many clients follow one another instead of taking turns, each with 8
        // threads of 500 measured runs.
        many_direct = measure_direct(providers, kManyClients, kCallRequests / kManyClients);
        print("direct query + mapping (call floor)", many_direct);
        print("protocol share (answer, no query)",
              measure(protocol_port, authorization, call, kManyClients,
                      kCallRequests / kManyClients));
        many_calls = measure(port, authorization, call, kManyClients, kCallRequests / kManyClients);
        print("tools/call list_conversations", many_calls);
    }
#ifdef NDEBUG
    std::printf("Optimised build.\n");
#else
    std::printf("Debug build: the application's own code runs unoptimised.\n");
#endif
    // For example, a call of 0.30 ms over a query of 0.20 ms gives 1.50x, which meets the limit of
    // 2.0.
    const double latency_ratio = one_call.p50_ms / one_direct.p50_ms;
    std::printf("goal tools/call p50 within %.1fx of the direct query: %.3f ms vs %.3f ms = %.2fx "
                "-> %s  %s\n",
                kCallLatencyGoal, one_call.p50_ms, one_direct.p50_ms, latency_ratio,
                verdict(latency_ratio <= kCallLatencyGoal), tarn::bench::machine_load().c_str());
    // The protocol run does no query and the direct run no HTTP, so their sum estimates a call
    // without further overhead: 0.08 ms + 0.20 ms = 0.28 ms. It adds two medians, so it is an
    // estimate and not a measured time.
    const double reachable = one_protocol.p50_ms + one_direct.p50_ms;
    std::printf("  the protocol's share: a tools/call answer of the same size read, built and sent "
                "without a query, p50 %.3f ms; best reachable call %.3f + %.3f ms = %.3f ms = "
                "%.2fx the direct query  %s\n",
                one_protocol.p50_ms, one_protocol.p50_ms, one_direct.p50_ms, reachable,
                reachable / one_direct.p50_ms, tarn::bench::machine_load().c_str());
    // Here the call is held against that sum with a limit of 1.1, a closer bound than the 2.0
    // against the query alone.
    tarn::bench::print_goal_row({"one MCP tools/call against a bare server's answer and the query",
                                 one_call.p50_ms, reachable, 1.1});
    // Higher is better here, unlike the latency ratio: 6000 calls per second against 10000 direct
    // queries give 0.60x and meet the goal of 0.5. Both rates count their warm-up runs, so they
    // are comparable.
    const double rate_ratio = many_calls.requests_per_second / many_direct.requests_per_second;
    std::printf("goal %d clients' tools/call at least %.1fx the direct rate: %.0f vs %.0f per "
                "second = %.2fx -> %s  %s\n",
                kManyClients, kCallRateGoal, many_calls.requests_per_second,
                many_direct.requests_per_second, rate_ratio, verdict(rate_ratio >= kCallRateGoal),
                tarn::bench::machine_load().c_str());
    // The accept loops never finish by themselves, so run() returns only after this stop. The
    // threads are then joined, since destroying a joinable std::thread would terminate the
    // program.
    bare_io.stop();
    for (auto& thread : bare_threads) {
        thread.join();
    }
    app.runtime().shutdown();
    return 0;
}
