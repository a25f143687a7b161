// A trivial tool call round trip of the MCP client (server-everything's echo) over stdio and over
// Streamable HTTP, beside the official TypeScript SDK client calling the same server in the same
// run. Goal: the client's median at most 1.2 times the SDK's. Prints; asserts nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "goal_row.hpp"
#include "mcp/client/manager.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/process.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tarn::mcp::client::McpClientManager;
using tarn::mcp::client::McpServerConfig;
using tarn::mcp::client::McpTransport;
using tarn::mcp::client::WireJson;

constexpr int kCalls = 2000;
constexpr int kWarmup = 50;

const fs::path kEverything = fs::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "reference_servers" /
                             "node_modules" / "@modelcontextprotocol" / "server-everything" /
                             "dist" / "index.js";
const fs::path kSdkRoundTrips =
    fs::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "sdk_client" / "round_trips.mjs";

// The SDK client's medians over stdio and HTTP, as the JSON object it prints.
tarn::Result<tarn::Json> sdk_round_trips(const std::string& url) {
    auto sdk = tarn::testing::ChildProcess::spawn({
        .argv = {"node", kSdkRoundTrips.string(), kEverything.string(), url,
                 std::to_string(kCalls)},
        .environment = tarn::testing::current_environment(),
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
    });
    if (!sdk) {
        return tarn::fail("the SDK client did not start: " + sdk.error());
    }
    auto line = sdk->read_line(std::chrono::minutes(5));
    if (!line) {
        return tarn::fail("the SDK client gave no figures");
    }
    auto figures = tarn::Json::parse(*line, nullptr, false);
    const auto is_figure = [&figures](const char* key) {
        return figures.contains(key) && figures.at(key).is_number();
    };
    if (!figures.is_object() || !is_figure("stdio_p50_ms") || !is_figure("http_p50_ms")) {
        return tarn::fail("the SDK client printed no figures: " + *line);
    }
    return figures;
}

int free_port() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

// The latency of each of `kCalls` echo calls after a warm-up, in milliseconds. The calls run
// one after another in one task, as a caller inside the runtime makes them and as the SDK client
// awaits its calls in its own event loop: handing each call from the main thread to the runtime
// and back would add two thread wake-ups that no caller pays.
asio::awaitable<std::vector<double>> round_trips(McpClientManager& manager, std::string id) {
    std::vector<double> times;
    times.reserve(kCalls);
    for (int i = 0; i < kCalls + kWarmup; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string server = id;
        std::string tool = "echo";
        WireJson arguments{{"message", "ping"}};
        auto result =
            co_await manager.call_tool(std::move(server), std::move(tool), std::move(arguments));
        if (!result) {
            std::fprintf(stderr, "call failed: %s\n", result.error().c_str());
            std::exit(1);
        }
        if (i >= kWarmup) {
            times.push_back(tarn::bench::millis_since(start));
        }
    }
    co_return times;
}

// The median of `kCalls` echo calls, in milliseconds.
double median_round_trip(tarn::platform::runtime::Runtime& runtime, McpClientManager& manager,
                         McpServerConfig config) {
    const std::string id = config.id;
    auto connected = runtime.block_on(manager.connect(std::move(config)));
    if (!connected) {
        std::fprintf(stderr, "connect failed: %s\n", connected.error().c_str());
        std::exit(1);
    }
    auto times = runtime.block_on(round_trips(manager, id));
    runtime.block_on(manager.disconnect(id));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    if (!fs::exists(kEverything)) {
        std::fprintf(stderr, "run scripts/install-deps to install the reference servers\n");
        return 1;
    }
    const int port = free_port();
    auto environment = tarn::testing::current_environment();
    environment["PORT"] = std::to_string(port);
    auto http_server = tarn::testing::ChildProcess::spawn({
        .argv = {"node", kEverything.string(), "streamableHttp"},
        .environment = environment,
        .log_file = std::nullopt,
        .captured_output = STDERR_FILENO,
    });
    if (!http_server || !http_server->read_line(std::chrono::seconds(30))) {
        std::fprintf(stderr, "server-everything did not start over HTTP\n");
        return 1;
    }
    const std::string url = fmt::format("http://127.0.0.1:{}/mcp", port);

    tarn::platform::runtime::Runtime runtime(4, 4);
    McpClientManager manager(runtime);
    McpServerConfig stdio;
    stdio.id = "stdio";
    stdio.name = "everything";
    stdio.command = "node";
    stdio.args = {kEverything.string(), "stdio"};
    const double stdio_ms = median_round_trip(runtime, manager, stdio);
    McpServerConfig http;
    http.id = "http";
    http.name = "everything";
    http.transport = McpTransport::StreamableHttp;
    http.url = url;
    const double http_ms = median_round_trip(runtime, manager, http);

    const auto sdk = sdk_round_trips(url);
    std::printf("mcp_client echo round trip p50 %s\n", tarn::bench::machine_load().c_str());
    std::printf("  stdio: %.3f ms, http: %.3f ms\n", stdio_ms, http_ms);
    const auto sdk_figure = [&sdk](const char* key) -> tarn::Result<double> {
        if (!sdk) {
            return tarn::fail(sdk.error());
        }
        return sdk->at(key).get<double>();
    };
    tarn::bench::print_goal_row({"stdio MCP client call against the SDK client", stdio_ms,
                                 sdk_figure("stdio_p50_ms"), 1.2});
    tarn::bench::print_goal_row({"HTTP MCP client call against the SDK client", http_ms,
                                 sdk_figure("http_p50_ms"), 1.2});
    runtime.shutdown();
    return 0;
}
