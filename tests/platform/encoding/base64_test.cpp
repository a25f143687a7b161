/*
 * Checks both Base64 forms against fixed texts: the standard alphabet with padding and the URL
 * alphabet without it. Encoders are compared byte for byte, and the strict decoders must refuse
 * any listed text that an encoder would not have produced.
 */
#include "platform/encoding/base64.hpp"

#include <gtest/gtest.h>

namespace tarn::platform::encoding {
namespace {

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    // The 24 bits split into the values 62, 63, 63, 62, so both symbols that differ between the
    // alphabets appear.
    EXPECT_EQ(encode_base64(std::string("\xfb\xff\xfe", 3)), "+//+");
    EXPECT_EQ(encode_base64(std::string(100, 'a')).find('\n'), std::string::npos);
}

TEST(Base64, DecodesOnlyCanonicalStandardText) {
    EXPECT_EQ(decode_base64_strict("Zm9vYg==").value(), "foob");
    EXPECT_EQ(decode_base64_strict("+//+").value(), std::string("\xfb\xff\xfe", 3));
    EXPECT_EQ(decode_base64_strict("").value(), "");
    // In "Zm9vYh==" the last symbol has value 33, which sets a bit below the two that complete the
    // final byte; "Zm9vYg==" leaves those bits zero.
    for (const char* text : {"Zm9vYg", "Zm9vYg=", "Zm9vYh==", "Zm9v\nYg==", " Zm9v", "-__-",
                             "Zm9v!", "data:;base64,Zm9v", "Zm9vYg===", "Zg==Zg=="}) {
        EXPECT_FALSE(decode_base64_strict(text).has_value()) << text;
    }
}

TEST(Base64Url, HasOneAcceptedTextPerValue) {
    EXPECT_EQ(encode_base64url(std::string("\xfb\xff\xfe", 3)), "-__-");
    EXPECT_EQ(encode_base64url("f"), "Zg");
    EXPECT_EQ(decode_base64url_strict("Zm9vYg").value(), "foob");
    EXPECT_EQ(decode_base64url_strict("-__-").value(), std::string("\xfb\xff\xfe", 3));
    // Padding, the standard alphabet, white space, a dangling character, unused bits set.
    for (const char* text : {"Zm9vYg==", "Zg=", "+//+", "Zm9v Yg", "Zm9vY", "Zh", "Zm9vYh"}) {
        EXPECT_FALSE(decode_base64url_strict(text).has_value()) << text;
    }
}

} // namespace
} // namespace tarn::platform::encoding
