#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "attachment_harness.hpp"
#include "attachments/images/png_codec.hpp"
#include "image_fixtures.hpp"
#include "support/memory_limit.hpp"

namespace tarn::attachments {
namespace {

using tarn::testing::status_kib;
using testing::base64;

// Stores the image through the real command and asks for its preview. Answers "prepared", the
// stored image's metadata or the error, and "preview", the preview without its data or the error.
Json prepare_and_preview(const testing::AttachmentHarness& harness, const std::string& bytes) {
    const auto prepared =
        harness.call("attachment_prepare_image_file_from_base64",
                     {{"input", {{"filename", "image"}, {"data", base64(bytes)}}}});
    if (!prepared.ok) {
        return {{"prepared", prepared.value}};
    }
    auto preview = harness.call("attachment_read_stored_image_preview",
                                {{"storagePath", prepared.value["storagePath"]}});
    if (preview.ok) {
        preview.value.erase("data");
    }
    return {{"prepared", prepared.value["metadata"]["image"]}, {"preview", preview.value}};
}

// Text chunks the images never use are skipped unread, so deflated zeros that would inflate to
// gigabytes cost the header check and the decoder nothing.
TEST(CostlyImages, TextChunksInflatingToGigabytesAreNeverInflated) {
    constexpr std::size_t kInflated = std::size_t{256} << 20;
    const std::string png = testing::png_with_text_chunks(600, 8, 2, kInflated);
    ASSERT_LT(png.size(), std::size_t{4} << 20);
    auto answer = tarn::testing::run_with_memory_limit(std::size_t{1} << 30, [&] {
        const long resident = status_kib("VmRSS");
        Json answers;
        {
            const testing::AttachmentHarness harness;
            answers = prepare_and_preview(harness, png);
        }
        answers["growth_kib"] = status_kib("VmHWM") - resident;
        return answers.dump();
    });
    ASSERT_TRUE(answer) << answer.error();
    const Json answers = Json::parse(*answer);
    EXPECT_EQ(answers["prepared"], Json({{"width", 600}, {"height", 1}, {"animated", false}}))
        << answers;
    EXPECT_EQ(answers["preview"], Json({{"mediaType", "image/png"}, {"width", 512}, {"height", 1}}))
        << answers;
    if (tarn::testing::memory_limits_apply()) {
        // Far below one inflated chunk; AddressSanitizer's shadow makes the peak meaningless.
        EXPECT_LT(answers["growth_kib"].get<long>() * 1024, static_cast<long>(kInflated) / 2)
            << "growth of the peak resident kibibytes";
    }
}

// Only chunks other than the image data are held to libpng's per-chunk limit of 8,000,000 bytes.
TEST(CostlyImages, ImageDataInOneChunkAboveLibpngsChunkLimitIsDecoded) {
    images::DecodedImage noise{{3000, 1000}, 3, 8, std::string(std::size_t{3000} * 1000 * 3, '\0')};
    std::mt19937 random(7);
    for (char& sample : noise.samples) {
        sample = static_cast<char>(random());
    }
    const std::string png = testing::with_one_image_data_chunk(images::encode_png(noise).value());
    ASSERT_GT(png.size(), 8'000'000u);
    const testing::AttachmentHarness harness;
    EXPECT_EQ(prepare_and_preview(harness, png)["preview"],
              Json({{"mediaType", "image/png"}, {"width", 512}, {"height", 171}}));
}

// Every scan of a progressive JPEG walks the whole image, so the decoder stops at a hundred.
TEST(CostlyImages, AProgressiveJpegOfMoreThanAHundredScansIsNotDecoded) {
    const testing::AttachmentHarness harness;
    const std::string progressive = testing::make_jpeg(600, 16, true);
    const Json scaled = {{"mediaType", "image/png"}, {"width", 512}, {"height", 14}};
    const Json refused = "Image is no longer available.";
    struct Case {
        const char* what;
        std::string jpeg;
        Json preview;
    };
    const Case cases[] = {
        {"as libjpeg writes it", progressive, scaled},
        {"100 scans", testing::with_scan_count(progressive, 100), scaled},
        {"101 scans", testing::with_scan_count(progressive, 101), refused},
        {"5000 scans", testing::with_scan_count(progressive, 5000), refused},
    };
    for (const auto& c : cases) {
        const Json answers = prepare_and_preview(harness, c.jpeg);
        EXPECT_EQ(answers["prepared"], Json({{"width", 600}, {"height", 16}, {"animated", false}}))
            << c.what << ": " << answers;
        EXPECT_EQ(answers["preview"], c.preview) << c.what;
    }
}

} // namespace
} // namespace tarn::attachments
