#include "web/common/bounded_resolver.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "platform/process/interactive_child.hpp"
#include "platform/text/lines.hpp"
#include "web/common/test_hosts.hpp"

namespace tarn::web::common {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view next_word(std::string_view& text) {
    const auto start = std::min(text.find_first_not_of(kBlanks), text.size());
    text.remove_prefix(start);
    const auto end = std::min(text.find_first_of(kBlanks), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// Everything the descriptor gives until its end; none when the deadline comes first.
std::optional<std::string> read_until(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return std::nullopt;
        }
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

std::vector<std::string> getent_stream_addresses(std::string_view output) {
    std::vector<std::string> addresses;
    for (std::string_view line : platform::text::split_lines(output)) {
        const std::string_view address = next_word(line);
        if (next_word(line) != "STREAM" || address.empty() ||
            std::ranges::find(addresses, address) != addresses.end()) {
            continue;
        }
        addresses.emplace_back(address);
    }
    return addresses;
}

Resolver system_resolver_until(std::chrono::steady_clock::time_point deadline) {
    return [deadline](const std::string& host,
                      std::uint16_t /*port*/) -> Result<std::vector<std::string>> {
        namespace process = platform::process;
        auto child = process::spawn_interactive(
            {.program = "getent", .arguments = {"--", "ahosts", host}});
        if (!child) {
            return fail(fmt::format("Could not look up {}: {}", host, child.error()));
        }
        ::close(child->input);
        ::close(child->error);
        const auto output = read_until(child->output, deadline);
        ::close(child->output);
        if (!output) {
            process::end_process_group(child->pid);
        }
        process::reap(child->pid);
        if (!output) {
            return fail(fmt::format("Looking up {} ran out of time", host));
        }
        auto addresses = getent_stream_addresses(*output);
        if (addresses.empty()) {
            return fail(fmt::format("Could not find {}", host));
        }
        return addresses;
    };
}

WebNetwork system_web_network_until(std::chrono::steady_clock::time_point deadline) {
    return network_with_test_hosts(
        {system_resolver_until(deadline), connect_to_checked_addresses});
}

} // namespace tarn::web::common
