// A small meta-search server standing in for the Web Search image in tests. It listens on port
// 8080 and answers "/healthz" (once /etc/searxng/settings.yml exists) and "/search" with the
// JSON format: twelve results that name the query. The query "fail-502" answers 502.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

// Turns '+' into a space and "%" with two hex digits into one byte, so "a%20b+c" gives "a b c". A
// '%' with fewer than two characters after it stays as it is.
std::string decode_form(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Passes the two hex digits; the loop's own step passes the last character of the
            // escape.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at '&', then at the first '=' of each piece: "q=a+b&format=json" gives q "a b" and format
// "json". Keys are kept undecoded, a piece without '=' is dropped, and a repeated key keeps its
// last value.
std::map<std::string, std::string> query_parameters(const std::string& query) {
    std::map<std::string, std::string> parameters;
    std::size_t at = 0;
    // The bound includes size() itself, where substr() still gives an empty piece; the last piece
    // sets `at` to size() + 1, which ends the loop.
    while (at <= query.size()) {
        const auto end = std::min(query.find('&', at), query.size());
        const auto pair = query.substr(at, end - at);
        const auto equals = pair.find('=');
        if (equals != std::string::npos) {
            parameters[pair.substr(0, equals)] = decode_form(pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return parameters;
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Content-Length counts bytes, and "Connection: close" matches serve(), which closes after one
// reply.
std::string answer(int status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

std::string respond(const std::string& target) {
    const auto question = target.find('?');
    // Without a '?' the position is npos, and substr() then returns the whole target.
    const std::string path = target.substr(0, question);
    if (path == "/healthz") {
        // Looked up on each request, so the reply changes from 503 to 200 as soon as the file can
        // be read.
        const bool configured = ::access("/etc/searxng/settings.yml", R_OK) == 0;
        return configured ? answer(200, "text/plain", "OK")
                          : answer(503, "text/plain", "no settings");
    }
    if (path != "/search") {
        return answer(404, "text/plain", "not found");
    }
    auto parameters =
        query_parameters(question == std::string::npos ? "" : target.substr(question + 1));
    // operator[] adds an empty value for an absent key, so a request without a format is refused
    // like one with another format.
    if (parameters["format"] != "json") {
        return answer(403, "text/plain", "format not enabled");
    }
    // The reference stays valid when the "language" lookup below inserts a key, since std::map
    // does not move its elements.
    const std::string& q = parameters["q"];
    if (q == "fail-502") {
        return answer(502, "text/plain", "upstream down\n");
    }
    std::string results;
    for (int i = 1; i <= 12; ++i) {
        results += (i == 1 ? "" : ",") + std::string("{\"title\":") +
                   json_text("Result " + std::to_string(i) + " for " + q) +
                   ",\"url\":\"https://result" + std::to_string(i) + ".example.org/page\"," +
                   "\"content\":" + json_text("About " + q) + "}";
    }
    return answer(200, "application/json",
                  "{\"query\":" + json_text(q) + ",\"language\":" +
                      json_text(parameters["language"]) + ",\"results\":[" + results + "]}");
}

// Owns `connection` and closes it on both ways out. It answers one request, from the request line
// alone.
void serve(int connection) {
    std::string request;
    char buffer[4096];
    // Searches all that has arrived so far, so an end of headers split over two reads is still
    // found.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(connection);
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // In "GET /search?q=a HTTP/1.1" the spaces are at 3 and 15, which gives 11 characters from
    // index 4: "/search?q=a".
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    const std::string reply =
        respond(request.substr(first_space + 1, second_space - first_space - 1));
    // write() may take only part of the reply, so the loop goes on from what was sent.
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const auto wrote = ::write(connection, reply.data() + sent, reply.size() - sent);
        if (wrote <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    ::close(connection);
}

} // namespace

int main() {
    // A client that hangs up early then makes write() fail in serve() instead of ending the whole
    // server.
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("fake web search");
        return 1;
    }
    while (true) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            // One thread for each connection, so a slow client does not hold up accept().
            std::thread(serve, connection).detach();
        }
    }
}
