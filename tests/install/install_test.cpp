#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ocr/tesseract.hpp"
#include "platform/pdf/pages.hpp"
#include "install/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using testing::Ran;
using testing::run_command;

// One install of the build into a temporary prefix, shared by the tests of this file.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<testing::TempDir>("tarn-install");
        prefix_ = root_->path() / "prefix";
        const auto installed =
            run_command({"cmake", "--install", TARN_BUILD_DIR, "--prefix", prefix_.string(),
                         "--strip"},
                        root_->path() / "install.log");
        ASSERT_EQ(installed.status, 0) << installed.output;
    }
    static void TearDownTestSuite() { root_.reset(); }

    static Ran check(std::vector<std::string> argv) {
        const fs::path log = root_->path() / (fs::path(argv.front()).filename().string() + ".log");
        return run_command(std::move(argv), log);
    }

    static inline std::unique_ptr<testing::TempDir> root_;
    static inline fs::path prefix_;
};

TEST_F(Installed, ThePrefixHoldsTheProgramItsResourcesAndItsDesktopFiles) {
    const std::vector<fs::path> files = {
        "bin/vesk-tarn",
        "lib/vesk-tarn/vesk-tarn-confine",
        "lib/vesk-tarn/libonnxruntime.so.1",
        "lib/vesk-tarn/vec0.so",
        fs::path("lib/vesk-tarn") / platform::pdf::kPdfModule,
        fs::path("lib/vesk-tarn") / platform::ocr::kOcrModule,
        "lib/vesk-tarn/whatsapp-sidecar/main.js",
        "lib/vesk-tarn/whatsapp-sidecar/node_modules/@whiskeysockets/baileys/package.json",
        "share/vesk-tarn/tessdata/eng.traineddata",
        "share/applications/com.vesk.tarn.desktop",
        "share/metainfo/com.vesk.tarn.metainfo.xml",
        "share/icons/hicolor/16x16/apps/com.vesk.tarn.png",
        "share/icons/hicolor/48x48/apps/com.vesk.tarn.png",
        "share/icons/hicolor/256x256/apps/com.vesk.tarn.png",
        "share/icons/hicolor/scalable/apps/com.vesk.tarn.svg",
    };
    for (const auto& file : files) {
        EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
    }
    // Nothing of the checkout or the build folder is compiled into what was installed.
    for (const auto& program : {"bin/vesk-tarn", "lib/vesk-tarn/vesk-tarn-confine"}) {
        std::ifstream in(prefix_ / program, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find(TARN_SOURCE_DIR), std::string::npos) << program;
        EXPECT_EQ(bytes.find(TARN_BUILD_DIR), std::string::npos) << program;
    }
}

TEST_F(Installed, TheInstalledWhatsAppSidecarLoadsItsLibraryAndEndsWithItsInput) {
    const auto validated =
        check({"node", (prefix_ / "lib/vesk-tarn/whatsapp-sidecar/main.js").string()});
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_EQ(validated.output.find("Cannot find module"), std::string::npos) << validated.output;
}

TEST_F(Installed, TheLauncherEntryOpensVesktarnLinksAndValidates) {
    const auto entry = prefix_ / "share/applications/com.vesk.tarn.desktop";
    const std::string text = testing::read_file(entry);
    for (const char* line : {"Exec=vesk-tarn %u\n", "MimeType=x-scheme-handler/vesktarn;\n",
                             "Icon=com.vesk.tarn\n", "StartupWMClass=vesk-tarn\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    const auto validated = check({"desktop-file-validate", entry.string()});
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_EQ(validated.output, "");
}

TEST_F(Installed, TheMetainfoValidates) {
    const auto metainfo = prefix_ / "share/metainfo/com.vesk.tarn.metainfo.xml";
    EXPECT_NE(testing::read_file(metainfo).find("<release version=\"" TARN_VERSION "\""),
              std::string::npos);
    const auto validated = check({"appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(validated.status, 0) << validated.output;
}

} // namespace
} // namespace tarn
