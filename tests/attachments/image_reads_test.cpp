/*
 * Stores generated images through the real command, then reads them back through the preview
 * command and the full-size command. An image within the command's bound, 512 pixels a side for
 * previews and 4096 for full reads, must come back as the stored bytes; a larger one must come
 * back as a scaled PNG. The bound also decides whether a damaged body is noticed, because only
 * scaling has to decode the pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "attachment_harness.hpp"
#include "attachments/images/png_codec.hpp"
#include "image_fixtures.hpp"
#include "platform/encoding/base64.hpp"

namespace tarn::attachments {
namespace {

namespace fs = std::filesystem;

class StoredImageReads : public ::testing::Test {
protected:
    testing::AttachmentHarness harness_;

    std::string store(const std::string& bytes) const {
        const Json record =
            harness_.ok("attachment_prepare_image_file_from_base64",
                        {{"input", {{"filename", "image"}, {"data", testing::base64(bytes)}}}});
        return record["storagePath"];
    }
    Json read(const std::string& command, const std::string& path) const {
        return harness_.ok(command, {{"storagePath", path}});
    }
    static std::string decoded(const Json& answer) {
        return platform::encoding::decode_base64_strict(answer["data"].get<std::string>()).value();
    }
};

TEST_F(StoredImageReads, ImagesWithinTheBoundGoOutByteForByte) {
    // Exactly at the preview bound, which is therefore inclusive.
    const std::string jpeg = testing::make_jpeg(512, 512);
    const Json preview = read("attachment_read_stored_image_preview", store(jpeg));
    EXPECT_EQ(preview["mediaType"], "image/jpeg");
    EXPECT_EQ(decoded(preview), jpeg);
    EXPECT_EQ(preview["width"], 512);
    EXPECT_EQ(preview["height"], 512);
    std::vector<std::string> keys;
    for (const auto& [key, value] : preview.items()) {
        keys.push_back(key);
    }
    // Comparing the whole list pins the order of the keys as well as the absence of others.
    EXPECT_EQ(keys, (std::vector<std::string>{"mediaType", "data", "width", "height"}));
}

TEST_F(StoredImageReads, LargerImagesAreScaledToFitAndReencodedAsPng) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* command;
        int width;
        int height;
    };
    const std::string wide = testing::make_png(5000, 2500);
    // The longer side becomes the bound and the other follows in proportion: 3 * 512 / 1000 is 1.5
    // and gives 2, 100 * 512 / 4096 is 12.5 and gives 13, and 512 / 600 gives 1, so a thin image
    // keeps a row.
    const Case cases[] = {
        {"JPEG 513 x 513", testing::make_jpeg(513, 513), "attachment_read_stored_image_preview",
         512, 512},
        {"PNG 5000 x 2500", wide, "attachment_read_stored_image_preview", 512, 256},
        {"PNG 5000 x 2500", wide, "attachment_read_stored_image", 4096, 2048},
        {"PNG 1000 x 3", testing::make_png(1000, 3, 2, 16), "attachment_read_stored_image_preview",
         512, 2},
        {"PNG 600 x 1", testing::make_png(600, 1, 1), "attachment_read_stored_image_preview", 512,
         1},
        {"GIF 4096 x 100", testing::make_gif(4096, 100), "attachment_read_stored_image_preview",
         512, 13},
        {"WebP 1024 x 600", testing::make_webp(1024, 600), "attachment_read_stored_image_preview",
         512, 300},
    };
    for (const auto& c : cases) {
        const Json answer = read(c.command, store(c.bytes));
        EXPECT_EQ(answer["mediaType"], "image/png") << c.what;
        EXPECT_EQ(answer["width"], c.width) << c.what;
        EXPECT_EQ(answer["height"], c.height) << c.what;
        // Decoding the answer checks the real size of the PNG, not just the size reported beside
        // it.
        const auto png = images::decode_png(decoded(answer));
        ASSERT_TRUE(png.has_value()) << c.what;
        EXPECT_EQ(png->size.width, static_cast<std::uint32_t>(c.width)) << c.what;
        EXPECT_EQ(png->size.height, static_cast<std::uint32_t>(c.height)) << c.what;
    }
}

TEST_F(StoredImageReads, ScalingKeepsColourTypeBitDepthAndAverages) {
    // A 16-bit grey image whose left half is black and right half white.
    images::DecodedImage halves{{1024, 2}, 1, 16, std::string(1024 * 2 * 2, '\0')};
    for (std::size_t y = 0; y < 2; ++y) {
        for (std::size_t x = 512; x < 1024; ++x) {
            // Both bytes are set, which makes 65535 in either byte order.
            halves.samples[(y * 1024 + x) * 2] = '\xff';
            halves.samples[(y * 1024 + x) * 2 + 1] = '\xff';
        }
    }
    const Json answer =
        read("attachment_read_stored_image_preview", store(images::encode_png(halves).value()));
    const auto png = images::decode_png(decoded(answer)).value();
    EXPECT_EQ(png.channels, 1u);
    EXPECT_EQ(png.bit_depth, 16u);
    const auto sample = [&](std::size_t x) {
        std::uint16_t value;
        // Copied out because the sample bytes need not be aligned for a 16-bit read.
        std::memcpy(&value, png.samples.data() + x * 2, 2);
        return value;
    };
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(511), 65535);
    // Halving the width maps column 255 to source columns 510 and 511, both black. A value above 0
    // therefore shows that the filter also reaches the white columns from 512 on, so the edge is
    // blended.
    EXPECT_GT(sample(255), 0);
    EXPECT_LT(sample(255), 65535);
}

TEST_F(StoredImageReads, ReadFailuresKeepTheirOwnTexts) {
    const std::string path = store(testing::make_png(4, 4));
    fs::remove(path);
    EXPECT_EQ(harness_.error("attachment_read_stored_image", {{"storagePath", path}}),
              "Image is no longer available: No such file or directory");
    // The prepare command refuses animations, so one can get here only by replacing the file on
    // disk. The error shows that reading inspects the file again.
    std::ofstream(path, std::ios::binary) << testing::make_gif(4, 4, 2);
    EXPECT_EQ(harness_.error("attachment_read_stored_image_preview", {{"storagePath", path}}),
              "Animated images are not supported.");
}

TEST_F(StoredImageReads, ABrokenBodyPassesWithinTheBoundAndFailsWhenScaled) {
    // 600 pixels lie between the two bounds: the full read passes the junk through untouched,
    // while the preview has to decode it and fails.
    const std::string broken = testing::png_header_only(600, 600);
    const std::string path = store(broken);
    const Json full = read("attachment_read_stored_image", path);
    EXPECT_EQ(decoded(full), broken);
    EXPECT_EQ(harness_.error("attachment_read_stored_image_preview", {{"storagePath", path}}),
              "Image is no longer available.");
    std::string jpeg = testing::make_jpeg(600, 600);
    // The first half keeps the header, so the file can still be stored, but its scan data ends
    // early.
    jpeg.resize(jpeg.size() / 2);
    EXPECT_EQ(
        harness_.error("attachment_read_stored_image_preview", {{"storagePath", store(jpeg)}}),
        "Image is no longer available.");
}

} // namespace
} // namespace tarn::attachments
