// A small HTTP proxy standing in for the egress proxy's image in tests. It reads
// /etc/3proxy/3proxy.cfg (or the file named as its argument) and honours the lines the
// application writes there: "allow"/"deny" access lines (first match wins, "*.host" covers the
// hosts below host), "log FILE D", "logformat" with the fields %t %E %n %R %r %I %O, and
// "proxy -pPORT", with "-iADDRESS" to listen on one address only. With port 0 it takes a free
// one and prints "port N" once it listens. It serves CONNECT and absolute-URI requests and logs
// one line per request.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checked before each read of up to 4096 bytes, so a head can end up slightly larger than this.
// One that reaches it without a blank line is answered with 400.
constexpr std::size_t kHeaderLimit = 64 * 1024;
// These four codes are what %E prints. A request starts as kBadRequest, and serve() replaces the
// code once a later stage has decided the outcome.
constexpr const char* kAllowed = "00000";
constexpr const char* kDenied = "00010";
constexpr const char* kUnreachable = "00012";
constexpr const char* kBadRequest = "00400";

struct Rule {
    bool allow = false;
    // Stored in lower case, because matches() compares exactly and serve() lowers the requested
    // host too.
    std::string target; // "*", a host, or "*.suffix"
};

// Filled once before listening, then read by all connection threads without a lock, so it must not
// change after that.
struct Config {
    std::vector<Rule> rules;
    std::string log_path;
    std::string log_template;
    int port = 3128;
    std::string listen_address; // every address when empty
};

std::string lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be; hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

// Unknown lines are skipped. Rules add up in file order, while a later log, logformat or proxy
// option replaces the earlier value. A file that cannot be opened leaves the defaults with no
// rules, so every host is refused.
Config read_config(const std::string& path) {
    Config config;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto parts = words(line);
        if (parts.empty() || parts[0].starts_with('#')) {
            continue;
        }
        // Only the last word is used as the target: "deny * * example.com" gives example.com, and
        // "allow *" gives "*".
        if ((parts[0] == "allow" || parts[0] == "deny") &&
            (parts.size() == 2 || parts.size() == 4)) {
            config.rules.push_back({parts[0] == "allow", lower(parts.back())});
        } else if (parts[0] == "log" && parts.size() >= 2) {
            config.log_path = parts[1];
        } else if (parts[0] == "logformat") {
            // Taken from the raw line, since words() would split the format at its spaces. With a
            // single quote, open equals close and the line changes nothing.
            const auto open = line.find('"');
            const auto close = line.rfind('"');
            if (open != std::string::npos && close > open) {
                std::string format = line.substr(open + 1, close - open - 1);
                // A leading G is not part of the logged text: "G%t %E" is kept as "%t %E".
                if (format.starts_with('G')) {
                    format.erase(0, 1);
                }
                config.log_template = format;
            }
        } else if (parts[0] == "proxy") {
            for (const auto& option : parts) {
                if (option.starts_with("-p")) {
                    config.port = std::stoi(option.substr(2));
                } else if (option.starts_with("-i")) {
                    config.listen_address = option.substr(2);
                }
            }
        }
    }
    return config;
}

bool matches(const std::string& target, const std::string& host) {
    if (target == "*") {
        return true;
    }
    if (target.starts_with("*.")) {
        // The suffix keeps its dot: "*.example.com" becomes ".example.com", which matches
        // a.example.com and a.b.example.com but neither example.com nor badexample.com.
        const std::string suffix = target.substr(1);
        return host.size() > suffix.size() && host.ends_with(suffix);
    }
    return host == target;
}

// Without a matching line the request is refused.
bool allowed(const Config& config, const std::string& host) {
    for (const Rule& rule : config.rules) {
        if (matches(rule.target, host)) {
            return rule.allow;
        }
    }
    return false;
}

// One per connection, filled in as serve() advances and read by write_log(). The defaults are what
// gets logged for stages the request never reached.
struct Request {
    std::string host;
    std::string code = kBadRequest;
    std::string remote_address = "0.0.0.0";
    int remote_port = 0;
    // Bytes from the server towards the client; bytes_out counts the other direction.
    unsigned long long bytes_in = 0;
    unsigned long long bytes_out = 0;
};

// Connections are logged from their own threads. The lock covers only the output, as the line is
// built in local storage first.
std::mutex log_mutex;

void write_log(const Config& config, const Request& request) {
    std::string line;
    const std::string& format = config.log_template;
    for (std::size_t at = 0; at < format.size(); ++at) {
        // A '%' at the very end has no letter after it and is copied as it is.
        if (format[at] != '%' || at + 1 == format.size()) {
            line += format[at];
            continue;
        }
        switch (format[++at]) {
        case 't':
            line += std::to_string(std::time(nullptr));
            break;
        case 'E':
            line += request.code;
            break;
        case 'n':
            line += request.host.empty() ? "-" : request.host;
            break;
        case 'R':
            line += request.remote_address;
            break;
        case 'r':
            line += std::to_string(request.remote_port);
            break;
        case 'I':
            line += std::to_string(request.bytes_in);
            break;
        case 'O':
            line += std::to_string(request.bytes_out);
            break;
        default:
            // Unknown fields stay visible, so "%q" is logged as "%q".
            line += '%';
            line += format[at];
        }
    }
    std::lock_guard lock(log_mutex);
    if (config.log_path.empty()) {
        std::cout << line << std::endl;
        return;
    }
    // The temporary stream is closed at the end of this statement, so the line is flushed before
    // the lock is released.
    std::ofstream(config.log_path, std::ios::app) << line << '\n';
}

// send() may take only part of the data, so this repeats with the remainder. MSG_NOSIGNAL turns a
// closed peer into a false result instead of a SIGPIPE that would end the whole proxy.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void answer(int fd, const char* status) {
    const std::string text =
        std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send_all(fd, text.data(), text.size());
}

// Returns a connected socket that the caller must close, or -1. Asking for AF_INET only is what
// makes the sockaddr_in cast below valid.
int connect_to(const std::string& host, const std::string& port, Request& request) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(fd);
            // Back to -1 so that the loop goes on to the next resolved address.
            fd = -1;
        }
        if (fd >= 0) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
            request.remote_address = text;
            request.remote_port = ntohs(address->sin_port);
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Copies both ways until either side closes.
void relay(int client, int server, Request& request) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    // Also ends after 30 seconds without traffic in either direction, when poll() returns 0.
    while (::poll(fds, 2, 30000) > 0) {
        for (int side = 0; side < 2; ++side) {
            // poll() reports POLLHUP and POLLERR even though they were not requested. Reading on
            // them either drains remaining data or fails, which ends the loop instead of spinning.
            if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            // Bytes are counted on arrival, so a chunk whose forwarding fails is still in the
            // total.
            const int to = side == 0 ? server : client;
            (side == 0 ? request.bytes_out : request.bytes_in) +=
                static_cast<unsigned long long>(got);
            if (!send_all(to, buffer, static_cast<std::size_t>(got))) {
                return;
            }
        }
    }
}

void split_host_port(const std::string& authority, const std::string& default_port,
                     std::string& host, std::string& port) {
    // "example.com:8080" gives example.com and 8080; plain "example.com" gets the default port.
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    } else {
        host = authority;
        port = default_port;
    }
}

// Owns the client socket and closes it on each way out. The stages run in order: read the head,
// parse it, check the rules, connect, forward, relay, log.
void serve(int client, const Config& config) {
    std::string head;
    char buffer[4096];
    // The whole head is searched again after each read, so a blank line split across two reads is
    // still found.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kHeaderLimit) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        // A client that leaves before its head is complete gets no answer and no log line.
        if (got <= 0) {
            ::close(client);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    Request request;
    const auto line_end = head.find("\r\n");
    const auto parts = words(head.substr(0, line_end));
    const auto header_end = head.find("\r\n\r\n");
    if (parts.size() != 3 || header_end == std::string::npos) {
        answer(client, "400 Bad Request");
        write_log(config, request);
        ::close(client);
        return;
    }
    const bool tunnel = parts[0] == "CONNECT";
    std::string authority = parts[1];
    std::string path = "/";
    if (!tunnel) {
        if (!authority.starts_with("http://")) {
            answer(client, "400 Bad Request");
            write_log(config, request);
            ::close(client);
            return;
        }
        authority.erase(0, 7);
        const auto slash = authority.find('/');
        if (slash != std::string::npos) {
            path = authority.substr(slash);
            authority.erase(slash);
        }
    }
    std::string host;
    std::string port;
    split_host_port(authority, tunnel ? "443" : "80", host, port);
    request.host = lower(host);
    // Checked before connect_to(), so a refused host is neither resolved nor contacted.
    if (!allowed(config, request.host)) {
        request.code = kDenied;
        answer(client, "403 Forbidden");
        write_log(config, request);
        ::close(client);
        return;
    }
    const int server = connect_to(request.host, port, request);
    if (server < 0) {
        request.code = kUnreachable;
        answer(client, "502 Bad Gateway");
        write_log(config, request);
        ::close(client);
        return;
    }
    request.code = kAllowed;
    // The last read may have gone past the head into a body or tunnel data. relay() sees only what
    // is still in the socket, so these bytes have to be sent on before it starts.
    const std::string rest = head.substr(header_end + 4);
    if (tunnel) {
        const char* established = "HTTP/1.1 200 Connection established\r\n\r\n";
        send_all(client, established, std::strlen(established));
    } else {
        // Forwarded as an origin-form request on a connection that closes after it.
        std::string forwarded = parts[0] + " " + path + " HTTP/1.0\r\n";
        std::istringstream headers(head.substr(line_end + 2, header_end - line_end - 2));
        for (std::string header; std::getline(headers, header);) {
            const std::string name = lower(header.substr(0, header.find(':')));
            // These concern only the client's connection to the proxy. Names are compared in lower
            // case, but other headers go on in their original spelling.
            if (name != "proxy-connection" && name != "connection") {
                forwarded += header + "\n";
            }
        }
        forwarded += "Connection: close\r\n\r\n";
        send_all(server, forwarded.data(), forwarded.size());
        // Counts the rewritten head, not the one the client sent; a CONNECT head is not counted at
        // all.
        request.bytes_out += forwarded.size();
    }
    if (!rest.empty()) {
        send_all(server, rest.data(), rest.size());
        request.bytes_out += rest.size();
    }
    relay(client, server, request);
    ::close(server);
    ::close(client);
    // Written last because the byte counts are final only now, so a tunnel appears in the log once
    // it has ended.
    write_log(config, request);
}

} // namespace

int main(int argc, char** argv) {
    // As the container's first process it would otherwise ignore the engine's stop signal.
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    const std::string path = argc > 1 ? argv[1] : "/etc/3proxy/3proxy.cfg";
    const Config config = read_config(path);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Zeroed, so sin_addr means all addresses unless listen_address fills it in.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(config.port));
    if (!config.listen_address.empty() &&
        ::inet_pton(AF_INET, config.listen_address.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", config.listen_address.c_str());
        return 1;
    }
    socklen_t length = sizeof address;
    // getsockname() overwrites address with what was really bound, which is how the port chosen
    // for port 0 becomes known.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    if (config.port == 0) {
        std::printf("port %d\n", ntohs(address.sin_port));
        // Output to a pipe is buffered, and the loop below never returns, so a reader waiting for
        // the port needs the flush.
        std::fflush(stdout);
    }
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // client is copied because it ends with this round; config can be a reference because
            // main never leaves the loop. Destroying a thread that is not detached or joined would
            // terminate the process.
            std::thread([client, &config] { serve(client, config); }).detach();
        }
    }
}
