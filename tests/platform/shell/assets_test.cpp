/*
 * Checks how a request URI becomes the bytes, path and content type the interface page receives.
 * One group compares the embedded table with the files on disk in the interface build, so that
 * build must exist and match what was embedded. The rest drives resolve_page_request, either on
 * the embedded table or on a FakeTable passed in as the lookup, which makes the order of attempts
 * visible. A URI is percent-decoded first, then tried as several table paths, and the content type
 * is worked out separately from path and bytes.
 */
#include "platform/shell/assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace tarn::platform::shell {
namespace {

namespace fs = std::filesystem;

// The directory must exist when the tests run: the iterator in built_files throws when it cannot
// open it.
const fs::path kUiDist = fs::path(TARN_SOURCE_DIR) / "ui" / "dist";

using tarn::testing::read_file;

// Request path ("/assets/x.js") -> file, for every file the interface build produced.
std::map<std::string, fs::path> built_files() {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kUiDist)) {
        if (entry.is_regular_file()) {
            // For example, ui/dist/assets/x.js becomes assets/x.js relative to the root, then
            // /assets/x.js. generic_string keeps forward slashes on every platform, as request
            // paths need.
            files.emplace("/" + entry.path().lexically_relative(kUiDist).generic_string(),
                          entry.path());
        }
    }
    return files;
}

// Takes the first match in the map's sorted order, so the choice is stable for one build. The
// result is empty when there is no script, which callers must check before using it.
std::string first_script_path() {
    for (const auto& [request_path, file] : built_files()) {
        if (request_path.starts_with("/assets/") && request_path.ends_with(".js")) {
            return request_path;
        }
    }
    return {};
}

// The equal count and the lookup of each file work together: the loop alone would not notice a
// table entry that has no file on disk.
TEST(EmbeddedAssets, EveryBuiltFileRoundTripsByteExact) {
    const auto files = built_files();
    ASSERT_TRUE(files.contains("/index.html"));
    EXPECT_EQ(embedded_asset_count(), files.size());
    for (const auto& [request_path, file] : files) {
        const auto bytes = lookup_asset(request_path);
        ASSERT_TRUE(bytes.has_value()) << request_path;
        // Comparing inside EXPECT_TRUE keeps a failure message down to the two names; EXPECT_EQ
        // would print both whole contents.
        EXPECT_TRUE(*bytes == read_file(file)) << request_path << " differs from " << file;
    }
}

// The table lookup itself adds no leading slash, folds no case and has no fallback. "/" finds
// nothing here, while resolve_page_request turns it into /index.html.
TEST(EmbeddedAssets, LookupNeedsTheExactTablePath) {
    EXPECT_TRUE(lookup_asset("/index.html").has_value());
    for (const std::string_view path : {"index.html", "/missing.html", "", "/", "/INDEX.HTML"}) {
        EXPECT_FALSE(lookup_asset(path).has_value()) << path;
    }
}

TEST(EmbeddedAssets, ScriptDigestsCoverEveryScript) {
    // One digest per script file; two files with the same content share a digest value.
    std::multiset<std::string> expected;
    for (const auto& [request_path, file] : built_files()) {
        if (!request_path.ends_with(".js")) continue;
        const auto content = read_file(file);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        ASSERT_EQ(EVP_Digest(content.data(), content.size(), digest, &size, EVP_sha256(), nullptr), 1);
        // A SHA-256 digest is 32 bytes, which encode to 44 base64 characters. EVP_EncodeBlock also
        // writes a terminating NUL, so 45 bytes are touched and 64 are enough; the resize then
        // cuts the string to the returned length, which leaves the NUL out.
        std::string base64(64, '\0');
        base64.resize(static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, size)));
        expected.insert("'sha256-" + base64 + "'");
    }
    ASSERT_FALSE(expected.empty());

    const auto digests = script_digests();
    // A multiset ignores the order of the digests but still counts repeats, so dropping one of two
    // equal digests would fail.
    const std::multiset<std::string> actual(digests.begin(), digests.end());
    EXPECT_EQ(digests.size(), expected.size());
    EXPECT_EQ(actual, expected);
    // 8 characters for 'sha256- with its opening quote, 44 of base64 and 1 closing quote make 53.
    for (const auto digest : digests) EXPECT_EQ(digest.size(), 53U) << digest;
}

// A missing script also gets the boot page, with type text/html, rather than no value. The last
// URI decodes to /../etc/passwd, matches no entry and ends at the same page.
TEST(PageRequests, PathsThatNameNoFileServeTheBootPage) {
    const auto index = read_file(kUiDist / "index.html");
    for (const std::string_view uri :
         {"/", "", "/index.html", "/index.html/", "/index", "/settings/general", "/settings/",
          "/assets/missing-0a1b2c3d.js", "/assets/", "/%2e%2e/etc/passwd"}) {
        const auto served = resolve_page_request(uri);
        ASSERT_TRUE(served.has_value()) << uri;
        EXPECT_EQ(served->path, "/index.html") << uri;
        EXPECT_EQ(served->content_type, "text/html") << uri;
        EXPECT_TRUE(served->bytes == index) << uri;
    }
}

TEST(PageRequests, ModulesAreServedWithTheirTypeAfterPercentDecoding) {
    const auto script = first_script_path();
    ASSERT_FALSE(script.empty());
    // The leading slash has to go: appending an absolute path to an fs::path replaces the left
    // side, and kUiDist would be lost.
    const auto content = read_file(kUiDist / script.substr(1));
    // Both variants decode to the same path, since %2F is a slash and %61 is the letter a. The
    // path reported back must be the decoded one.
    const auto escaped_slash = "/assets%2F" + script.substr(std::string("/assets/").size());
    const auto escaped_letter = "/%61ssets/" + script.substr(std::string("/assets/").size());

    for (const auto& uri : {script, escaped_slash, escaped_letter}) {
        const auto served = resolve_page_request(uri);
        ASSERT_TRUE(served.has_value()) << uri;
        EXPECT_EQ(served->path, script) << uri;
        EXPECT_EQ(served->content_type, "text/javascript") << uri;
        EXPECT_TRUE(served->bytes == content) << uri;
    }
}

// A table of made-up files that records the paths it was asked for.
struct FakeTable {
    // The transparent comparator lets find take a string_view without building a std::string
    // first.
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> asked;

    // The returned function holds a pointer to this table, so the table must outlive it and must
    // not be moved meanwhile.
    AssetLookup lookup() {
        return [this](std::string_view path) -> std::optional<std::string> {
            asked.emplace_back(path);
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }
};

// The "both" and "pair" entries fix the priority. /both exists in all three forms and the plain
// one wins; /pair lacks the plain form, so /pair.html wins over /pair/index.html. A missing
// leading slash is added and a trailing one is dropped, as "guide" and "/guide/" show.
TEST(PageRequests, TriesThePathThenHtmlThenFolderIndexThenTheBootPage) {
    FakeTable table{{{"/index.html", "<!doctype html>boot"},
                     {"/docs.html", "docs page"},
                     {"/guide/index.html", "guide page"},
                     {"/both", "plain"},
                     {"/both.html", "html"},
                     {"/both/index.html", "folder"},
                     {"/pair.html", "html"},
                     {"/pair/index.html", "folder"}},
                    {}};
    const struct {
        std::string_view uri;
        std::string_view served;
    } cases[] = {
        {"/docs", "/docs.html"},          {"/docs/", "/docs.html"},
        {"/docs.html", "/docs.html"},     {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"}, {"guide", "/guide/index.html"},
        {"/both", "/both"},               {"/pair", "/pair.html"},
        {"/elsewhere", "/index.html"},    {"/", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto served = resolve_page_request(c.uri, table.lookup());
        ASSERT_TRUE(served.has_value()) << c.uri;
        EXPECT_EQ(served->path, c.served) << c.uri;
        EXPECT_EQ(served->bytes, table.files.at(std::string(c.served))) << c.uri;
    }

    // The loop above recorded its own lookups in the same list, so it is emptied before the exact
    // sequence is compared.
    table.asked.clear();
    ASSERT_TRUE(resolve_page_request("/missing/", table.lookup()).has_value());
    EXPECT_THAT(table.asked, ::testing::ElementsAre("/missing", "/missing.html",
                                                  "/missing/index.html", "/index.html"));
}

// The boot page is itself an ordinary table entry. Without it unmatched routes yield no value, but
// a direct hit such as /app.js is still served.
TEST(PageRequests, NothingWhenEvenTheBootPageIsMissing) {
    FakeTable table{{{"/app.js", "x"}}, {}};

    EXPECT_FALSE(resolve_page_request("/route", table.lookup()).has_value());
    EXPECT_FALSE(resolve_page_request("/", table.lookup()).has_value());
    EXPECT_TRUE(resolve_page_request("/app.js", table.lookup()).has_value());
}

// Each broken UTF-8 sequence follows its own count. The cut-off %E2%82 is a valid start and
// becomes one replacement character, while %C0%AF gives two and the surrogate %ED%A0%80 gives
// three. Escapes that are not two hex digits, such as %zz and %4, stay as written, and a decoded
// slash is not merged with its neighbour.
TEST(PageRequests, DecodesEscapesAndReplacesInvalidUtf8) {
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        std::string_view uri;
        std::string looked_up;
    } cases[] = {
        {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
        {"/caf%c3%a9.txt", "/caf\xC3\xA9.txt"},
        {"/a%20b.txt", "/a b.txt"},
        {"/bad%FF.txt", "/bad" + replacement + ".txt"},
        {"/cut%E2%82", "/cut" + replacement},
        {"/cut%E2%82%41", "/cut" + replacement + "A"},
        {"/overlong%C0%AF", "/overlong" + replacement + replacement},
        {"/surrogate%ED%A0%80", "/surrogate" + replacement + replacement + replacement},
        {"/kept%zz%4", "/kept%zz%4"},
        {"/%2Fdouble", "//double"},
    };
    for (const auto& c : cases) {
        // The table holds only the expected path and no /index.html, so a wrong decoding gives no
        // value instead of quietly falling back to the boot page.
        FakeTable table{{{c.looked_up, "found"}}, {}};
        const auto served = resolve_page_request(c.uri, table.lookup());
        ASSERT_TRUE(served.has_value()) << c.uri;
        EXPECT_EQ(served->path, c.looked_up) << c.uri;
    }
}

// Rows with empty bytes can only be decided by the extension, whatever its case. In /v1.2/page the
// dot belongs to a folder, so the PNG signature decides, and an unknown extension falls through to
// the bytes too. Samples containing NUL are given an explicit length, because a plain literal
// would end at the first one.
TEST(ContentTypes, FromTheExtensionElseFromTheBytes) {
    const struct {
        std::string_view path;
        std::string_view bytes;
        std::string_view type;
    } cases[] = {
        {"/index.html", "", "text/html"},
        {"/assets/index-12345678.css", "", "text/css"},
        {"/assets/index-12345678.js", "", "text/javascript"},
        {"/assets/MAIN.JS", "", "text/javascript"},
        {"/data.json", "", "application/json"},
        {"/logo.svg", "", "image/svg+xml"},
        {"/icon.png", "", "image/png"},
        {"/engine.wasm", "", "application/wasm"},
        {"/font.woff2", "", "font/woff2"},
        {"/v1.2/page", "\x89PNG\r\n\x1a\nrest", "image/png"},
        {"/noext", std::string_view("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/noext", "  <!DOCTYPE html><html></html>", "text/html"},
        {"/noext", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
        {"/notes.unknown", "plain words\n", "text/plain"},
        {"/blob", std::string_view("\x01\x02\x00\xff", 4), "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
    }
}

}  // namespace
}  // namespace tarn::platform::shell
