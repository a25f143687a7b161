// A tiny HTTP client for the agent side of the egress proxy tests:
// "fake-proxy-fetch URL [--direct] [TIMES]" requests the http:// URL through $http_proxy when it
// is set (absolute-URI form), or directly with "--direct" or without the variable, TIMES times
// (once by default). Prints the last response; exits 0 for a 2xx answer, 1 for another answer
// and 2 when no connection could be made.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Endpoint {
    std::string host;
    std::string port;
    std::string path;
};

// "http://host[:port][/path]"; the port defaults to 80 and the path to "/".
bool parse_url(std::string url, Endpoint& endpoint) {
    if (url.rfind("http://", 0) != 0) {
        return false;
    }
    url.erase(0, 7);
    const auto slash = url.find('/');
    endpoint.path = slash == std::string::npos ? "/" : url.substr(slash);
    const std::string authority = url.substr(0, slash);
    const auto colon = authority.rfind(':');
    endpoint.host = authority.substr(0, colon);
    endpoint.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
    return !endpoint.host.empty();
}

int connect_to(const Endpoint& endpoint) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error =
            ::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found);
        error != 0) {
        std::fprintf(stderr, "cannot resolve %s: %s\n", endpoint.host.c_str(), gai_strerror(error));
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", endpoint.host.c_str(),
                     std::strerror(errno));
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

// One request; the response in `response`, or -1 when no connection could be made.
int request_once(const Endpoint& hop, const std::string& request, std::string& response) {
    const int fd = connect_to(hop);
    if (fd < 0) {
        return -1;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    response.clear();
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        response.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fake-proxy-fetch URL [--direct] [TIMES]\n");
        return 2;
    }
    const std::string url = argv[1];
    int next = 2;
    const bool direct = argc > next && std::strcmp(argv[next], "--direct") == 0;
    next += direct ? 1 : 0;
    const int times = argc > next ? std::max(1, std::atoi(argv[next])) : 1;
    Endpoint target;
    if (!parse_url(url, target)) {
        std::fprintf(stderr, "not an http URL: %s\n", url.c_str());
        return 2;
    }
    const char* proxy = std::getenv("http_proxy");
    Endpoint hop = target;
    std::string request_target = target.path;
    if (!direct && proxy != nullptr && parse_url(proxy, hop)) {
        request_target = url;
    } else {
        hop = target;
    }
    const std::string request = "GET " + request_target + " HTTP/1.1\r\nHost: " + target.host +
                                "\r\nConnection: close\r\n\r\n";
    std::string response;
    for (int round = 0; round < times; ++round) {
        if (request_once(hop, request, response) != 0) {
            return 2;
        }
    }
    std::fwrite(response.data(), 1, response.size(), stdout);
    return response.rfind("HTTP/1.1 2", 0) == 0 || response.rfind("HTTP/1.0 2", 0) == 0 ? 0 : 1;
}
