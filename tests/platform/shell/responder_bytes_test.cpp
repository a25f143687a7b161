/*
 * Checks that resolve_bytes delivers raw bytes as one JSON string of Base64, by comparing known
 * encodings and by decoding each reply back to the input.
 */
#include "platform/shell/ipc.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "support/reply_recorder.hpp"

namespace tarn::platform::shell {
namespace {

TEST(ResponderBytes, RawBytesResolveAsOneBase64Text) {
    struct Row {
        std::string bytes;
        const char* json_text;
    };
    std::string every_byte;
    for (int value = 0; value < 256; ++value) {
        every_byte += static_cast<char>(value);
    }
    // One, two and three bytes cover two, one and no padding characters. The explicit length 3 is
    // needed because the text starts with a NUL. A null json_text leaves only the round trip to
    // check.
    const Row rows[] = {
        {"", R"("")"},
        {"f", R"("Zg==")"},
        {"fo", R"("Zm8=")"},
        {"foo", R"("Zm9v")"},
        {std::string("\0\xff\x01", 3), R"("AP8B")"},
        {every_byte, nullptr},
    };
    for (const auto& row : rows) {
        testing::ReplyRecorder recorder;
        // The responder is a temporary that dies with this statement, so the single reply also
        // shows that its destructor adds none.
        Responder("plugin:http|fetch_read_body", recorder.sink()).resolve_bytes(row.bytes);
        const auto replies = recorder.replies();
        ASSERT_EQ(replies.size(), 1U);
        EXPECT_TRUE(replies[0].ok);
        const Json text = Json::parse(replies[0].json_text);
        ASSERT_TRUE(text.is_string()) << replies[0].json_text;
        if (row.json_text != nullptr) {
            EXPECT_EQ(replies[0].json_text, row.json_text);
        }
        gsize length = 0;
        // GLib allocates the result, hence g_free below. The length has to be used because the
        // bytes may contain NUL.
        guchar* decoded = g_base64_decode(text.get<std::string>().c_str(), &length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), length), row.bytes);
        g_free(decoded);
    }
}

} // namespace
} // namespace tarn::platform::shell
