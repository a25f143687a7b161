/*
 * Builds the Debian package with cpack into a temporary folder and reads it back with dpkg-deb,
 * without installing it. The control fields are checked first, then the list of packed files. Each
 * command's status is asserted, because the next step has nothing to work on after a failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install/command.hpp"
#include "support/sanitized_build.hpp"
#include "support/temp_dir.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;

TEST(DebianPackage, CarriesTheInstallUnderUsrAndDeclaresWhatTheProgramNeeds) {
    if (testing::kSanitizedBuild) {
        GTEST_SKIP() << "the sanitizer build is never packaged";
    }
    testing::TempDir out("tarn-package");
    const auto built = testing::run_command(
        {"cpack", "--config", std::string(TARN_BUILD_DIR) + "/CPackConfig.cmake", "-B",
         out.path().string()},
        out.path() / "cpack.log");
    ASSERT_EQ(built.status, 0) << built.output;
    // The version and the amd64 architecture are part of the expected name, so a package built for
    // another architecture is not found here.
    const fs::path deb = out.path() / ("vesk-tarn_" TARN_VERSION "_amd64.deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << built.output;

    // Asked for several fields, dpkg-deb prints each with its name, which the "Package: " and
    // "Version: " texts below rely on.
    const auto fields = testing::run_command(
        {"dpkg-deb", "--field", deb.string(), "Package", "Version", "Depends", "Recommends"},
        out.path() / "fields.log");
    ASSERT_EQ(fields.status, 0) << fields.output;
    // The three programs must open the Depends field in this order. The space after each library
    // name ends it, so a longer package name with the same beginning does not match.
    for (const std::string expected :
         {"Package: vesk-tarn\n", "Version: " TARN_VERSION "\n", "Recommends: podman\n",
          "Depends: bubblewrap, nodejs, xdg-utils, ", "libgtk-3-0 ", "libwebkit2gtk-4.1-0 ",
          "libsecret-1-0 ", "libsqlite3-0 ", "libtesseract5 ", "libpoppler-cpp0v5 "}) {
        EXPECT_NE(fields.output.find(expected), std::string::npos) << expected << fields.output;
    }

    const auto contents = testing::run_command({"dpkg-deb", "--contents", deb.string()},
                                               out.path() / "contents.log");
    ASSERT_EQ(contents.status, 0) << contents.output;
    // The space before and the newline after make each text a whole entry. A symbolic link would
    // be listed with an arrow and its target, and so would not match.
    for (const char* file :
         {" ./usr/bin/vesk-tarn\n", " ./usr/lib/vesk-tarn/vesk-tarn-confine\n",
          " ./usr/lib/vesk-tarn/libonnxruntime.so.1\n", " ./usr/lib/vesk-tarn/vec0.so\n",
          " ./usr/lib/vesk-tarn/whatsapp-sidecar/main.js\n",
          " ./usr/share/vesk-tarn/tessdata/eng.traineddata\n",
          " ./usr/share/applications/com.vesk.tarn.desktop\n",
          " ./usr/share/metainfo/com.vesk.tarn.metainfo.xml\n",
          " ./usr/share/icons/hicolor/scalable/apps/com.vesk.tarn.svg\n"}) {
        EXPECT_NE(contents.output.find(file), std::string::npos) << file;
    }
    // Nothing lands outside /usr, and the user's data is no part of the package.
    EXPECT_EQ(contents.output.find(" ./etc/"), std::string::npos);
    EXPECT_EQ(contents.output.find(" ./home/"), std::string::npos);
}

} // namespace
} // namespace tarn
