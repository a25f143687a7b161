/*
 * Checks that the build tree has the directory shape of an installed program and that resource
 * lookup works in it. The expected paths are derived from the program's own location and compared
 * with what area_dir and find_resource return.
 */
#include "platform/install/layout.hpp"

#include <gtest/gtest.h>

#include "platform/ocr/tesseract.hpp"
#include "platform/pdf/pages.hpp"

namespace tarn::platform::install {
namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, TheBuildIsLaidOutAsAnInstallPrefixAroundTheProgram) {
    // Dropping the file name and then its directory turns prefix/bin/program into prefix.
    const fs::path prefix = fs::path(TARN_APP_BINARY).parent_path().parent_path();
    EXPECT_EQ(fs::path(TARN_APP_BINARY).parent_path().filename(), "bin");
    EXPECT_EQ(area_dir(Area::Libraries), prefix / "lib" / "vesk-tarn");
    EXPECT_EQ(area_dir(Area::Data), prefix / "share" / "vesk-tarn");
    const std::pair<Area, fs::path> resources[] = {
        {Area::Libraries, "libonnxruntime.so.1"},
        {Area::Libraries, "vec0.so"},
        {Area::Libraries, pdf::kPdfModule},
        {Area::Libraries, ocr::kOcrModule},
        {Area::Libraries, "vesk-tarn-confine"},
        {Area::Libraries, "whatsapp-sidecar/main.js"},
        {Area::Libraries, "whatsapp-sidecar/node_modules/@whiskeysockets/baileys/package.json"},
        {Area::Data, "tessdata/eng.traineddata"},
    };
    // These lookups need the real files, so the build must have put them in place before the test
    // runs.
    for (const auto& [area, relative] : resources) {
        const auto found = find_resource(area, relative, "A resource");
        ASSERT_TRUE(found) << found.error();
        // Requires the exact path under the area, so a copy found elsewhere would not pass.
        EXPECT_EQ(*found, area_dir(area) / relative);
    }
}

TEST(InstallLayout, AMissingResourceNamesTheFileAndWhatItIsFor) {
    const auto missing = find_resource(Area::Data, "tessdata/none.traineddata", "OCR data");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "OCR data is missing: " +
                                   (area_dir(Area::Data) / "tessdata/none.traineddata").string() +
                                   " was not found. Reinstall Vesk Tarn.");
}

} // namespace
} // namespace tarn::platform::install
