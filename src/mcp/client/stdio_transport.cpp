/*
 * Runs a server as a child process and exchanges one JSON message per line with it over pipes. A
 * request writes its line first, then locks the output and reads until a line answers its id; a
 * notification only writes. Bytes read past a line stay in the locked reader's buffer for the next
 * request. gone_ is set when a read or write finds the child's end closed. The owner must await
 * shutdown to kill and collect the child, as the destructor does neither.
 */
#include "mcp/client/stdio_transport.hpp"

#include <cerrno>
#include <system_error>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/process/host_command.hpp"
#include "platform/process/interactive_child.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::mcp::client {

namespace {

namespace asio = boost::asio;
namespace process = platform::process;
using namespace boost::asio::experimental::awaitable_operators;

process::HostCommand server_command(const McpServerConfig& config) {
    if (!process::host_exec::inside_flatpak()) {
        process::HostCommand command{config.command, config.args};
        if (config.cwd) {
            command.working_directory = *config.cwd;
        }
        for (const auto& [name, value] : config.env) {
            command.environment.emplace_back(name, value);
        }
        return command;
    }
    // flatpak-spawn starts the program on the host, so the folder and the variables must travel as
    // its arguments; set on this command they would apply to flatpak-spawn itself. Its options
    // have to come before the server's command, because everything after that belongs to the
    // server: --host, --directory=/work, the variables, then the command and its arguments.
    process::HostCommand command{"flatpak-spawn", {"--host"}};
    if (config.cwd) {
        command.arguments.push_back("--directory=" + *config.cwd);
    }
    for (const auto& [name, value] : config.env) {
        command.arguments.push_back(process::host_exec::flatpak_env_arg(name, value));
    }
    command.arguments.push_back(config.command);
    command.arguments.insert(command.arguments.end(), config.args.begin(), config.args.end());
    return command;
}

std::string os_error_text(int error) {
    return std::system_category().message(error);
}

} // namespace

Result<std::unique_ptr<StdioTransport>> StdioTransport::start(asio::any_io_executor executor,
                                                              const McpServerConfig& config) {
    auto child = process::spawn_interactive(server_command(config));
    if (!child) {
        return fail(
            fmt::format("Failed to spawn MCP server '{}': {}", config.command, child.error()));
    }
    return std::unique_ptr<StdioTransport>(
        new StdioTransport(executor, child->pid, child->input, child->output, child->error));
}

StdioTransport::StdioTransport(asio::any_io_executor executor, pid_t pid, int input, int output,
                               int error)
    : pid_(pid), input_(executor, input), error_output_(ErrorOutputTail::start(executor, error)),
      output_(executor, OutputReader{asio::posix::stream_descriptor(executor, output), {}}),
      read_limit_(ReadLimit::start(executor)) {
    // write_line relies on EAGAIN to learn that the pipe is full; a blocking write would stall the
    // executor's thread instead.
    input_.non_blocking(true);
}

StdioTransport::~StdioTransport() {
    read_limit_->close();
    error_output_->close();
}

asio::awaitable<std::string> StdioTransport::last_error_output() {
    // A child that just exited has its last words in the pipe already, or very soon.
    constexpr std::chrono::milliseconds kPatience{500};
    co_return co_await error_output_->last_words(kPatience);
}

asio::awaitable<Status> StdioTransport::write_line(std::string line) {
    line += '\n';
    std::string_view rest = line;
    std::optional<asio::steady_timer> limit;
    while (!rest.empty()) {
        const ssize_t put = process::write_to_pipe(input_.native_handle(), rest);
        if (put >= 0) {
            // A write may take only part of the line: if 65536 of 100001 bytes go in, the loop
            // carries on with the remaining 34465.
            rest.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            gone_ = errno == EPIPE;
            co_return fail(os_error_text(errno));
        }
        // A child that reads nothing fills the pipe: wait for room, as long as an answer.
        if (!limit) {
            // Started once per line, at the first full pipe, so that all later waits for the same
            // line share these 30 seconds.
            limit.emplace(input_.get_executor(), kStdioAnswerLimit);
        }
        auto writable = input_.async_wait(asio::posix::stream_descriptor::wait_write,
                                          asio::as_tuple(asio::use_awaitable));
        auto expired = limit->async_wait(asio::as_tuple(asio::use_awaitable));
        auto first = co_await (std::move(writable) || std::move(expired));
        // Index 1 is the timer. Index 0 means room or an error on the pipe, and the next write
        // tells which.
        if (first.index() == 1) {
            co_return fail("the server does not read its input");
        }
    }
    co_return Status{};
}

asio::awaitable<MatchOutcome> StdioTransport::request(std::string method,
                                                      std::optional<WireJson> params) {
    const std::uint64_t id = next_id_++;
    const JsonRpcRequest message{id, method, std::move(params)};
    auto written = co_await write_line(write_request(message));
    if (!written) {
        co_return fail(fmt::format("Failed to write to MCP server: {}", written.error()));
    }
    // One reader at a time, since two reads on the same stream and buffer would take lines from
    // each other. The answer's deadline is set after the lock is held, so time spent queueing
    // behind another request is not charged.
    auto reader = co_await output_.lock();
    co_return co_await read_answer(*reader, id, method);
}

asio::awaitable<MatchOutcome> StdioTransport::read_answer(OutputReader& reader, std::uint64_t id,
                                                          const std::string& method) {
    const auto deadline = ReadLimit::Clock::now() + kStdioAnswerLimit;
    const auto timed_out = [&method] {
        return fail(fmt::format("Timed out waiting for MCP server response to '{}'", method));
    };
    const auto reading = read_limit_->begin(deadline, reader.stream);
    while (true) {
        // A server that writes without end has a line ready for every read: the limit is
        // checked before each, or the read would always come first.
        if (deadline <= ReadLimit::Clock::now()) {
            co_return timed_out();
        }
        auto [error, length] = co_await asio::async_read_until(
            reader.stream, asio::dynamic_buffer(reader.buffer, kMaxMessageBytes), '\n',
            asio::as_tuple(asio::use_awaitable));
        // An aborted read counts as a time-out only if the limit had expired; any other abort is
        // reported as a read error below.
        if (error == asio::error::operation_aborted && read_limit_->expired()) {
            co_return timed_out();
        }
        std::string line;
        if (!error) {
            line = reader.buffer.substr(0, length);
            reader.buffer.erase(0, length);
        } else if (error == asio::error::eof) {
            // At the end of the output a last line without a newline is still tried. If it is not
            // the answer, the next turn finds the buffer empty and reports the closed connection.
            if (reader.buffer.empty()) {
                gone_ = true;
                co_return fail("MCP server closed connection");
            }
            line = std::exchange(reader.buffer, {});
        } else if (error == asio::error::not_found) {
            // The buffer has reached 64 MiB without a newline; unless emptied, it would make every
            // later read fail the same way.
            reader.buffer.clear();
            co_return fail(fmt::format("Failed to read from MCP server: a message is larger "
                                       "than {} MiB",
                                       kMaxMessageBytes >> 20));
        } else {
            co_return fail(fmt::format("Failed to read from MCP server: {}", error.message()));
        }
        if (!platform::text::is_valid_utf8(line)) {
            co_return fail("Failed to read from MCP server: stream did not contain valid UTF-8");
        }
        const auto trimmed = platform::text::trim(line);
        if (trimmed.empty()) {
            continue;
        }
        auto message = parse_wire_json(trimmed);
        if (!message) {
            // Log output or a partial line: not ours to read.
            continue;
        }
        // An error or a value ends the request. An empty outcome means the message was not the
        // answer to this id, as with a late answer to a request that timed out, so reading goes
        // on.
        auto outcome = parse_matching_response(*message, id);
        if (!outcome || *outcome) {
            co_return outcome;
        }
    }
}

asio::awaitable<Status> StdioTransport::notify(std::string method) {
    // A JSON-RPC message without an id is a notification, to which a server sends no answer.
    const JsonRpcRequest message{std::nullopt, std::move(method), std::nullopt};
    auto written = co_await write_line(write_request(message));
    if (!written) {
        co_return fail(fmt::format("Failed to send notification: {}", written.error()));
    }
    co_return Status{};
}

asio::awaitable<void> StdioTransport::shutdown(platform::runtime::Runtime& runtime) {
    if (collected_) {
        co_return;
    }
    if (process::end_process_group(pid_)) {
        const pid_t pid = pid_;
        // Reaping waits for the child, so it runs on a blocking thread. collected_ is set after it
        // and makes a later shutdown do nothing, since a reaped pid may already belong to another
        // process.
        co_await runtime.run_blocking([&pid] { return process::reap(pid); });
    }
    collected_ = true;
}

} // namespace tarn::mcp::client
