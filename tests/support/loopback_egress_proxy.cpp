#include "support/loopback_egress_proxy.hpp"

#include <chrono>

#include <fmt/format.h>

#include "support/files.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kProxyBinary = TARN_FAKE_EGRESS_PROXY;

} // namespace

LoopbackEgressProxy::LoopbackEgressProxy() {
    const auto config = folder_ / "3proxy.cfg";
    write_file(config, fmt::format("log {} D\n"
                                   "logformat \"%n %E\"\n"
                                   "allow *\n"
                                   "proxy -p0 -i127.0.0.1\n",
                                   (folder_ / "requests.log").string()));
    auto started = ChildProcess::spawn({.argv = {kProxyBinary, config.string()},
                                        .environment = current_environment(),
                                        .log_file = folder_ / "output.log",
                                        .captured_output = STDOUT_FILENO});
    if (!started) {
        error_ = started.error();
        return;
    }
    // The configuration asks for port 0, so the real port is known only from this line: "port
    // 40123" gives "40123" after the first five characters.
    const auto line = started->read_line(std::chrono::seconds(30));
    if (!line || !line->starts_with("port ")) {
        error_ = "the egress proxy's stand-in did not start: " + read_file(folder_ / "output.log");
        return;
    }
    url_ = fmt::format("http://127.0.0.1:{}", line->substr(5));
    process_.emplace(std::move(*started));
}

std::vector<std::string> LoopbackEgressProxy::log_lines() const {
    const auto log = folder_ / "requests.log";
    // Until the log file exists the answer is an empty list, not an error.
    return std::filesystem::exists(log) ? read_lines(log) : std::vector<std::string>{};
}

} // namespace tarn::testing
