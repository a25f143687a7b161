/*
 * Checks the text and arguments that go into the web helper and the reading of what comes out. A
 * fetch is described by a curl configuration, the engine arguments start curl in a container that
 * reads it from standard input, HelperOutput cuts the arriving output to size and
 * parse_http_response splits it into status, headers and body. The last two have to agree on where
 * the head ends.
 */
#include "containers/network_helper/helper_protocol.hpp"

#include <gtest/gtest.h>

#include "containers/runtime/run_args.hpp"

#include "support/engine_test_run.hpp"

namespace tarn::containers::network_helper {
namespace {

TEST(NetworkHelperConfig, ElevenLinesWithTheUrlEscaped) {
    // A quote, a backslash and a newline in the URL are escaped, since a raw quote or newline
    // would end the value early and leave the rest to be read as further configuration. The
    // carriage return goes through as it is. The range names its last byte, so a limit of 524288
    // ends at 524287.
    EXPECT_EQ(build_fetch_helper_config("https://e.test/a\"b\\c\nd\re", 524'288),
              "silent = true\nshow-error = true\ninclude = true\nsuppress-connect-headers = true\n"
              "compressed = true\n"
              "connect-timeout = \"15\"\nmax-time = \"15\"\nmax-filesize = \"524288\"\n"
              "range = \"0-524287\"\n"
              "header = \"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,"
              "text/plain;q=0.8,application/json;q=0.8,*/*;q=0.2\"\n"
              "url = \"https://e.test/a\\\"b\\\\c\\nd\re\"\n");
    // A limit of zero has no last byte; the range stays at 0-0 and does not go below zero.
    EXPECT_NE(build_fetch_helper_config("u", 0).find("range = \"0-0\"\n"), std::string::npos);
}

TEST(NetworkHelperArgs, LockedDownOnTheAgentsNetwork) {
    const testing::AppEngineNames app_names;
    // Standard input is kept open with -i because curl's "-K -" reads the configuration there.
    const std::vector<std::string> base = {"run",
                                           "--rm",
                                           "-i",
                                           "--network",
                                           "container:vesk-tarn-a",
                                           "--cap-drop",
                                           "ALL",
                                           "--security-opt",
                                           "no-new-privileges",
                                           "--pids-limit",
                                           "64",
                                           "--read-only",
                                           "--tmpfs",
                                           "/tmp:rw,noexec,nosuid,nodev",
                                           "--user",
                                           "65532:65532"};
    auto docker = base;
    docker.insert(docker.end(), {"--", "docker.io/curlimages/curl:8.12.1", "-K", "-"});
    EXPECT_EQ(runtime::build_network_helper_args("docker", "vesk-tarn-a", std::nullopt), docker);
    const auto podman =
        runtime::build_network_helper_args("/usr/bin/podman", "vesk-tarn-a", std::nullopt);
    // Four arguments end the list, from "--" to "-", so the fifth from the end is the last engine
    // option.
    EXPECT_EQ(podman.at(podman.size() - 5), "--userns=keep-id");
    const auto proxied =
        runtime::build_network_helper_args("docker", "vesk-tarn-a", std::string("http://p:3128"));
    // The base list has 16 arguments, so index 16 is the first one after it. A proxy adds 16 more,
    // which is room for eight pairs of -e and a setting.
    EXPECT_EQ(proxied.size(), docker.size() + 16);
    EXPECT_EQ(proxied.at(16), "-e");
    EXPECT_EQ(proxied.at(17), "HTTP_PROXY=http://p:3128");
}

TEST(NetworkHelperReply, HeadersAndBody) {
    auto parsed = parse_http_response("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nhello");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->status, 200);
    EXPECT_EQ(parsed->headers, (std::map<std::string, std::string>{{"content-type", "text/html"}}));
    EXPECT_EQ(parsed->body, "hello");
    // Bare newlines end lines as well as CRLF does. Names are lowercased and values trimmed, a
    // line without a colon is skipped, and of two headers with the same name the later value
    // stays.
    parsed = parse_http_response("HTTP/1.1 404 Not Found\nX-A: 1\nno colon\nSet-Cookie: a\n"
                                 "SET-COOKIE:  b \n\nx");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 404);
    EXPECT_EQ(parsed->headers,
              (std::map<std::string, std::string>{{"set-cookie", "b"}, {"x-a", "1"}}));
    EXPECT_EQ(parsed->body, "x");
    parsed = parse_http_response("HTTP/1.1 204 No Content\r\n\r\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->body, "");
    // Only the first block is the head.
    parsed = parse_http_response("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nbody");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 100);
    EXPECT_EQ(parsed->body, "HTTP/1.1 200 OK\r\n\r\nbody");
}

TEST(NetworkHelperReply, Refusals) {
    // A reply without a blank line is refused before its status line is looked at. An empty head
    // counts as a missing status line, but a head that only starts with an empty line has an
    // invalid one, hence the message with nothing after the colon.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"HTTP/1.1 200 OK", "Web helper returned an invalid HTTP response"},
        {"\r\n\r\nbody", "Web helper response was missing a status line"},
        {"\nHTTP/1.1 200 OK\n\nx", "Invalid HTTP status line: "},
        {"HTTP/1.1\r\n\r\n", "Invalid HTTP status line: HTTP/1.1"},
        {"HTTP/1.1 abc\r\n\r\n", "Invalid HTTP status line: HTTP/1.1 abc"},
        {"HTTP/1.1 70000\r\n\r\n", "Invalid HTTP status line: HTTP/1.1 70000"},
    };
    for (const auto& [output, error] : cases) {
        const auto parsed = parse_http_response(output);
        ASSERT_FALSE(parsed) << output;
        EXPECT_EQ(parsed.error(), error) << output;
    }
}

// Output arriving in pieces is kept to the end of the head, as parse_http_response ends it, and
// eight bytes of body; a head without an end is kept to eight bytes.
TEST(NetworkHelperReply, OutputIsKeptToTheHeadAndTheBodyLimit) {
    struct Case {
        std::vector<std::string> pieces;
        std::string kept;
        std::size_t stopped_at; // the piece after which enough had arrived, counted from 1; 0: none
    };
    // Filling the limit exactly is not yet a stop: in the first case the eighth body byte comes
    // with piece 3, and add returns false only at piece 4, which goes beyond it. The first case
    // also splits the blank line over two pieces. In the fourth, the CRLF blank line ends the head
    // although a bare one came earlier, so the eight bytes are counted from the later place.
    const std::vector<Case> cases = {
        {{"H 1\r\n\r", "\nbody", "1234", "more"}, "H 1\r\n\r\nbody1234", 4},
        {{"H 1\r\n\r\n", "body1234"}, "H 1\r\n\r\nbody1234", 0},
        {{"H 1\n", "\nbody1234", "!"}, "H 1\n\nbody1234", 3},
        {{"H\n\nab", "c\r\n\r\nbody1234", "!"}, "H\n\nabc\r\n\r\nbody1234", 3},
        {{"HTTP/1.1", " 200"}, "HTTP/1.1", 2},
    };
    for (const auto& c : cases) {
        HelperOutput output(8);
        std::size_t stopped_at = 0;
        for (std::size_t at = 0; at < c.pieces.size() && stopped_at == 0; ++at) {
            if (!output.add(c.pieces[at])) {
                stopped_at = at + 1;
            }
        }
        EXPECT_EQ(output.text(), c.kept) << c.kept;
        EXPECT_EQ(stopped_at, c.stopped_at) << c.kept;
    }
}

} // namespace
} // namespace tarn::containers::network_helper
