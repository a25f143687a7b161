/*
 * Tests the URL parser from three sides: the text a valid URL has after parsing and serializing,
 * the inputs that give no URL, and the separate parts of a parsed one. The expected texts show
 * which differences in spelling vanish, such as case, default ports, dot segments and number forms
 * of an address, and where other schemes are treated differently from http.
 */
#include <gtest/gtest.h>

#include "platform/url/url.hpp"

namespace tarn::platform::url {
namespace {

TEST(UrlParser, SerializesValidUrlsInTheirCanonicalForm) {
    // In 0300.0250.1 the leading zeros mean octal, 192 and 168, and the last number fills the two
    // remaining bytes. 3232235521 is 192 * 2^24 + 168 * 2^16 + 1, the same address. Of two equally
    // long runs of zeros in an IPv6 address the first is shortened, so 1:0:0:2::3:0 becomes
    // 1::2:0:0:3:0. "localhost:11434" has "localhost" as its scheme, not as a host.
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://Example.COM", "http://example.com/"},
        {"  http://example.com:80/a/./b/../c  ", "http://example.com/a/c"},
        {"http://ex\tample.com/pa\nth", "http://example.com/path"},
        {"https://example.com:443", "https://example.com/"},
        {"https://example.com:8443/", "https://example.com:8443/"},
        {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
        {"http:example.com/x", "http://example.com/x"},
        {"http://u:p@h/", "http://u:p@h/"},
        {"http://a@b@h/", "http://a%40b@h/"},
        {"http://h/a b?q r#f g", "http://h/a%20b?q%20r#f%20g"},
        {"http://h/?'x'", "http://h/?%27x%27"},
        {"foo://h/?'x'", "foo://h/?'x'"},
        {"http://h/%2e%2E/x/%2e", "http://h/x/"},
        {"http://h/caf\xc3\xa9", "http://h/caf%C3%A9"},
        {"http://192.168.0.1.", "http://192.168.0.1/"},
        {"http://0300.0250.1", "http://192.168.0.1/"},
        {"http://3232235521", "http://192.168.0.1/"},
        {"http://[2001:DB8:0:0:1:0:0:1]", "http://[2001:db8::1:0:0:1]/"},
        {"http://[::ffff:192.168.0.1]", "http://[::ffff:c0a8:1]/"},
        {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"localhost:11434", "localhost:11434"},
        {"foo://Host:99/p", "foo://Host:99/p"},
        {"foo:/a/../b", "foo:/b"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"file://localhost/tmp", "file:///tmp"},
        {"file:tmp/x", "file:///tmp/x"},
        // Hosts outside ASCII map to punycode, upper case and compatibility forms folded first.
        {"http://caf\xc3\xa9.example/", "http://xn--caf-dma.example/"},
        {"http://CAF\xc3\x89.Example/", "http://xn--caf-dma.example/"},
        {"https://\xe4\xbe\x8b\xe3\x81\x88.jp/a", "https://xn--r8jz45g.jp/a"},
        {"http://\xef\xbd\x85xample.com/", "http://example.com/"},
        {"http://stra\xc3\x9f"
         "e.de/",
         "http://xn--strae-oqa.de/"},
    };
    for (const auto& [input, expected] : cases) {
        const auto parsed = parse(input);
        // An input that does not parse ends the test here, before the result is dereferenced.
        ASSERT_TRUE(parsed.has_value()) << input;
        EXPECT_EQ(serialize(*parsed), expected) << input;
    }
}

TEST(UrlParser, RefusesInvalidUrls) {
    for (const char* input :
         {"", "127.0.0.1:11434", "1http://h", "//h/p", "http://", "http://h:99999", "http://h:8o",
          "http://a b/", "http://[::1/", "http://[1::2::3]", "http://256.0.0.1", "http://1.2.3.4.5",
          "http://h%20x/", "http://u@/",
          // No ASCII form: a lone combining mark, invalid UTF-8, a forbidden character after
          // mapping (full-width solidus).
          "http://\xcc\x81x.example/", "http://caf\xc3.example/", "http://a\xef\xbc\x8fb.example/",
          "file://h:1/", "x://:80/", "x://u:p@:/a", "x://u@:8/"}) {
        EXPECT_FALSE(parse(input).has_value()) << input;
    }
}

// The parts come without their delimiters: no colon after the scheme, no "?" or "#", and the path
// as a list of segments. The host is the exception and keeps the brackets of an IPv6 address.
TEST(UrlParser, ExposesTheParts) {
    const auto parsed = parse("https://u:p@[::1]:8080/a/b?q#f");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->scheme, "https");
    EXPECT_EQ(parsed->username, "u");
    EXPECT_EQ(parsed->password, "p");
    EXPECT_EQ(parsed->host, "[::1]");
    EXPECT_EQ(parsed->port, 8080);
    EXPECT_EQ(parsed->path, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parsed->query, "q");
    EXPECT_EQ(parsed->fragment, "f");
}

} // namespace
} // namespace tarn::platform::url
