#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "mcp/client/config.hpp"
#include "mcp/client/error_output.hpp"
#include "mcp/client/read_limit.hpp"
#include "mcp/client/rpc.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"

// An outside MCP server run as a child process, one compact JSON-RPC message per line on its
// standard input and output.
namespace tarn::mcp::client {

// How long a request waits for its answer once it reads the child's output.
inline constexpr std::chrono::seconds kStdioAnswerLimit{30};
// A line longer than this is refused rather than held in memory.
inline constexpr std::size_t kMaxMessageBytes = 64u << 20;

class StdioTransport {
public:
    // Starts the server's command (through flatpak-spawn inside a Flatpak sandbox).
    static Result<std::unique_ptr<StdioTransport>> start(boost::asio::any_io_executor executor,
                                                         const McpServerConfig& config);
    ~StdioTransport();
    StdioTransport(const StdioTransport&) = delete;
    StdioTransport& operator=(const StdioTransport&) = delete;

    // Writes the request and reads lines until the answer with its id, an error or the limit.
    boost::asio::awaitable<MatchOutcome> request(std::string method,
                                                 std::optional<WireJson> params);
    // Writes a notification; nothing is read back.
    boost::asio::awaitable<Status> notify(std::string method);

    // Kills the child's process group and waits until the child is collected.
    boost::asio::awaitable<void> shutdown(platform::runtime::Runtime& runtime);

    pid_t pid() const { return pid_; }
    // The end of what the child wrote on its standard error, blank when nothing.
    boost::asio::awaitable<std::string> last_error_output();
    // True once the child closed its output or its input: it will never answer again.
    bool gone() const { return gone_; }

    std::optional<std::string> protocol_version;

private:
    struct OutputReader {
        boost::asio::posix::stream_descriptor stream;
        std::string buffer;
    };

    StdioTransport(boost::asio::any_io_executor executor, pid_t pid, int input, int output,
                   int error);

    boost::asio::awaitable<Status> write_line(std::string line);
    // Reads lines until the answer with `id`, an error or the limit; `method` names a timeout.
    boost::asio::awaitable<MatchOutcome> read_answer(OutputReader& reader, std::uint64_t id,
                                                     const std::string& method);

    pid_t pid_;
    bool collected_ = false;
    bool gone_ = false;
    boost::asio::posix::stream_descriptor input_;
    std::shared_ptr<ErrorOutputTail> error_output_;
    platform::runtime::AsyncMutex<OutputReader> output_;
    std::shared_ptr<ReadLimit> read_limit_;
    std::uint64_t next_id_ = 1;
};

} // namespace tarn::mcp::client
