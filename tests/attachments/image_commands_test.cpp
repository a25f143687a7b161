/*
 * Sends images through the commands that prepare an attachment from base64, from a byte array or
 * from a path, and compares the stored record or the exact error text. Accepted files must land on
 * disk byte for byte, with type and size read from their content rather than from the file name.
 * Refused files must leave the store empty. The limits, 20 MiB and 8192 pixels a side, are tested
 * both at the last accepted value and just past it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "attachment_harness.hpp"
#include "image_fixtures.hpp"
#include "platform/crypto/sha256.hpp"

namespace tarn::attachments {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::byte_array;

// 20,971,520 bytes. The limit is inclusive: a file of exactly this size is stored, and one byte
// more is refused.
constexpr std::size_t kLimit = 20 * 1024 * 1024;
constexpr const char* kNotSupported = "This image type is not supported.";
constexpr const char* kTooLarge = "This image is too large.";
constexpr const char* kAnimated = "Animated images are not supported.";

// GoogleTest builds a new fixture for each test, so the harness and its list of stored files start
// fresh. Cases looped over inside one test share them.
class ImageAttachments : public ::testing::Test {
protected:
    testing::AttachmentHarness harness_;

    // Claims image/png whatever the bytes are. The source key is left out when no source is given,
    // instead of being sent as null.
    static Json from_bytes(const std::string& filename, const std::string& bytes,
                           const Json& source = nullptr) {
        Json input = {
            {"filename", filename}, {"mimeType", "image/png"}, {"bytes", byte_array(bytes)}};
        if (!source.is_null()) {
            input["source"] = source;
        }
        return {{"input", input}};
    }
    static Json from_base64(const std::string& filename, const std::string& bytes) {
        return {{"input", {{"filename", filename}, {"data", base64(bytes)}}}};
    }
    // Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a
    // function that returns a string. A file stored by one case also fails the emptiness check of
    // the cases after it.
    std::string refused(const Json& arguments) const {
        std::string error = harness_.error("attachment_prepare_image_file_from_base64", arguments);
        EXPECT_TRUE(harness_.stored_files().empty());
        return error;
    }
};

TEST_F(ImageAttachments, StoresEachStillFormatUnchangedWithItsDetectedType) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* media_type;
        int width;
        int height;
    };
    // The last case holds JPEG data under a .gif name and must be recorded as image/jpeg. The PNG
    // with an animation control chunk is accepted and recorded as not animated, unlike GIF and
    // WebP animations, which are refused.
    const Case cases[] = {
        {"photo.png", testing::make_png(31, 17), "image/png", 31, 17},
        {"photo.jpg", testing::make_jpeg(40, 24), "image/jpeg", 40, 24},
        {"photo.gif", testing::make_gif(12, 9), "image/gif", 12, 9},
        {"photo.webp", testing::make_webp(20, 10), "image/webp", 20, 10},
        {"animated.png", testing::make_animated_png(5, 6), "image/png", 5, 6},
        {"deep.png", testing::make_png(3, 3, 4, 16), "image/png", 3, 3},
        {"wrong-name.gif", testing::make_jpeg(8, 8), "image/jpeg", 8, 8},
    };
    for (const auto& c : cases) {
        const Json record =
            harness_.ok("attachment_prepare_image_file_from_base64", from_base64(c.name, c.bytes));
        EXPECT_EQ(record["kind"], "image") << c.name;
        EXPECT_EQ(record["mimeType"], c.media_type) << c.name;
        EXPECT_EQ(
            record["metadata"],
            Json({{"image", {{"width", c.width}, {"height", c.height}, {"animated", false}}}}))
            << c.name;
        EXPECT_EQ(record["sha256"], platform::crypto::sha256_hex(c.bytes)) << c.name;
        std::ifstream stored(record["storagePath"].get<std::string>(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), c.bytes) << c.name;
    }
}

TEST_F(ImageAttachments, RefusesAnimationsBombsAndBrokenFilesWithThePartText) {
    const std::string png = testing::make_png(4, 4);
    // The literal is split after \x7f because E is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    const std::string elf = std::string("\x7f"
                                        "ELF\x02\x01\x01",
                                        7) +
                            std::string(64, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // Several rows pin which error wins. The 9000-pixel GIF with two frames is reported as
    // animated, not as too large, while a single frame of 8193 is too large. The last row is no
    // image at all, yet its size decides the text. The cuts are chosen by offset: 20 bytes of PNG
    // end after the width field (8 signature, 4 length, 4 type, 4 width), and 40 bytes of GIF end
    // 5 bytes into the frame data (6 version, 7 screen, 12 colours, 10 frame descriptor).
    const Case cases[] = {
        {"two-frame GIF", testing::make_gif(6, 6, 2), kAnimated},
        {"two-frame GIF wider than the limit", testing::make_gif(9000, 2, 2), kAnimated},
        {"animated WebP", testing::animated_webp_header(), kAnimated},
        {"PNG declaring 100000 x 100000", testing::png_header_only(100000, 100000), kTooLarge},
        {"PNG of 8193 x 1", testing::png_header_only(8193, 1), kTooLarge},
        {"PNG of 1 x 8193", testing::png_header_only(1, 8193), kTooLarge},
        {"JPEG of 1 x 8193", testing::make_jpeg(1, 8193), kTooLarge},
        {"GIF of 1 x 8193", testing::make_gif(1, 8193), kTooLarge},
        {"WebP of 1 x 8193", testing::make_webp(1, 8193), kTooLarge},
        {"PNG of zero width", testing::png_header_only(0, 5), kNotSupported},
        {"one GIF frame wider than the limit", testing::make_gif(8193, 1), kTooLarge},
        {"executable named .png", elf, kNotSupported},
        {"two bytes FF D8", std::string("\xff\xd8", 2), kNotSupported},
        {"three bytes FF D8 FF", std::string("\xff\xd8\xff", 3), kNotSupported},
        {"PNG cut inside its header", png.substr(0, 20), kNotSupported},
        {"GIF cut inside its frame", testing::make_gif(30, 30).substr(0, 40), kNotSupported},
        {"WebP of 20 bytes starting like an extended file",
         testing::animated_webp_header().substr(0, 20), kNotSupported},
        {"text", "just some words", kNotSupported},
        {"empty", "", "This image is empty."},
        {"one byte over 20 MiB", std::string(kLimit + 1, 'x'), kTooLarge},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused(from_base64("picture.png", c.bytes)), c.error) << c.what;
    }
}

// Each call is wrong in more than one way, so the text shows which check ran first. A bad source
// wins over empty bytes, a blank name wins over empty bytes, and a bad source wins over data given
// as a data URL.
TEST_F(ImageAttachments, ChecksSourceThenNameThenBytes) {
    EXPECT_EQ(harness_.error("attachment_prepare_image_file_from_bytes",
                             from_bytes("a.png", "", "clipboard")),
              "This file cannot be attached.");
    EXPECT_EQ(harness_.error("attachment_prepare_image_file_from_bytes", from_bytes(" \t ", "")),
              "Choose an image.");
    EXPECT_EQ(
        harness_.error(
            "attachment_prepare_image_file_from_base64",
            {{"input",
              {{"filename", "a.png"}, {"source", "bad"}, {"data", "data:image/png;base64,AAAA"}}}}),
        "This file cannot be attached.");
    EXPECT_TRUE(harness_.stored_files().empty());
}

TEST_F(ImageAttachments, AcceptsTheLimitsThemselves) {
    std::string exact = testing::make_png(2, 2);
    exact.resize(kLimit, '\0'); // trailing bytes after the end chunk
    EXPECT_EQ(harness_.ok("attachment_prepare_image_file_from_base64",
                          from_base64("big.png", exact))["sizeBytes"],
              kLimit);
    // The image data here is four junk bytes, so acceptance shows that preparing needs only the
    // header and does not decode pixels. 8192 is the largest accepted side.
    const Json side = harness_.ok("attachment_prepare_image_file_from_bytes",
                                  from_bytes("side.png", testing::png_header_only(8192, 8192)));
    EXPECT_EQ(side["metadata"]["image"]["width"], 8192);
}

TEST_F(ImageAttachments, PreparesFromAChosenPath) {
    const fs::path chosen = harness_.chosen_file("shot.webp", testing::make_webp(9, 7));
    const Json record = harness_.ok("attachment_prepare_image_file_from_path",
                                    {{"input", {{"path", chosen.string()}, {"source", "paste"}}}});
    EXPECT_EQ(record["filename"], "shot.webp");
    EXPECT_EQ(record["source"], "paste");
    // A path ending in ".." names no file and gets the same text as a blank name. A well-formed
    // path to a missing file gets the system's reason instead.
    EXPECT_EQ(harness_.error("attachment_prepare_image_file_from_path",
                             {{"input", {{"path", (chosen.parent_path() / "..").string()}}}}),
              "Choose an image.");
    EXPECT_EQ(harness_.error("attachment_prepare_image_file_from_path",
                             {{"input", {{"path", (chosen.parent_path() / "none.png").string()}}}}),
              "Could not read image: No such file or directory");
}

} // namespace
} // namespace tarn::attachments
