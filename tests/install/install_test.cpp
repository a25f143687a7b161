/*
 * Installs the build once into a temporary prefix and then examines that tree from several sides:
 * its files, the paths inside its binaries, the program's own "--check-install" report and the
 * verdicts of outside validators. The fixture holds the folder and prefix as static state, so its
 * tests must leave the prefix as they found it. Commands go through check(), which keeps their
 * logs beside the prefix, not in it. The test of names_folder() stands apart from the fixture and
 * needs no install.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ocr/tesseract.hpp"
#include "platform/pdf/pages.hpp"
#include "install/command.hpp"
#include "support/files.hpp"
#include "support/sanitized_build.hpp"
#include "support/temp_dir.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using testing::Ran;
using testing::run_command;

// Whether `bytes` hold `folder` as a path of its own: the start of a string or a list item, then
// the end of the string, a separator or a file inside it. A folder such as "/repo" also ends
// "/owner/repo" or starts "/repos/", which name nothing of the checkout.
bool names_folder(const std::string& bytes, const std::string& folder) {
    const auto part_of_a_name = [](char c) {
        // The cast is needed because std::isalnum is undefined for negative values, which bytes of
        // a binary can give as plain char.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
               c == '/' || c == '~';
    };
    // A hit that is only part of a longer name does not end the search; it goes on one byte
    // further.
    for (auto at = bytes.find(folder); at != std::string::npos; at = bytes.find(folder, at + 1)) {
        const auto end = at + folder.size();
        // In "PATH=/repo:/usr/bin" the '=' lets a path start and the ':' ends it, so it counts. In
        // "../../repo/src" the character before "/repo" is a '.', so it does not.
        const bool starts = at == 0 || !part_of_a_name(bytes[at - 1]);
        const bool ends = end == bytes.size() || bytes[end] == '/' || bytes[end] == '\0' ||
                          bytes[end] == ':' || bytes[end] == '"';
        if (starts && ends) return true;
    }
    return false;
}

// One install of the build into a temporary prefix, shared by the tests of this file.
class Installed : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the fixture, so the slow install is not
    // repeated for each test.
    static void SetUpTestSuite() {
        root_ = std::make_unique<testing::TempDir>("tarn-install");
        prefix_ = root_->path() / "prefix";
        const auto installed =
            run_command({"cmake", "--install", TARN_BUILD_DIR, "--prefix", prefix_.string(),
                         "--strip"},
                        root_->path() / "install.log");
        ASSERT_EQ(installed.status, 0) << installed.output;
    }
    // Lets go of the folder after the fixture's last test instead of at the static destruction of
    // the process.
    static void TearDownTestSuite() { root_.reset(); }

    // `argv` must not be empty, as its first item names the log: ".../bin/vesk-tarn" logs to
    // "vesk-tarn.log". Two runs of programs with the same file name share that log.
    static Ran check(std::vector<std::string> argv) {
        // Built before `argv` is moved from in the next statement.
        const fs::path log = root_->path() / (fs::path(argv.front()).filename().string() + ".log");
        return run_command(std::move(argv), log);
    }

    // GoogleTest makes a new fixture object for each test, so what the tests share has to be
    // static.
    static inline std::unique_ptr<testing::TempDir> root_;
    static inline fs::path prefix_;
};

TEST_F(Installed, ThePrefixHoldsTheProgramItsResourcesAndItsDesktopFiles) {
    // The PDF and OCR module names come from the constants in the platform headers, so a renamed
    // module is looked for under its new name.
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
        // is_regular_file() follows symbolic links, so a library link passes only if its target is
        // there too. EXPECT lets one run report each absent file.
        EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
    }
}

TEST_F(Installed, NothingOfTheCheckoutOrTheBuildFolderIsCompiledIntoThePrograms) {
    if (testing::kSanitizedBuild) {
        GTEST_SKIP() << "the sanitizer build names each source file in its reports";
    }
    for (const auto& program : {"bin/vesk-tarn", "lib/vesk-tarn/vesk-tarn-confine"}) {
        std::ifstream in(prefix_ / program, std::ios::binary);
        // Stream buffer iterators take the bytes as they are, with the nulls and white space that
        // a binary holds between its strings.
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_FALSE(names_folder(bytes, TARN_SOURCE_DIR)) << program;
        EXPECT_FALSE(names_folder(bytes, TARN_BUILD_DIR)) << program;
    }
}

TEST(InstalledFolderNames, AFolderCountsOnlyWhereItStandsAsAPath) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        bool names;
    };
    // The `s` suffix keeps the embedded nulls; built from a plain literal, the first two strings
    // would end after "x".
    const std::vector<Case> cases = {
        {"x\0/repo/ui/dist\0"s, true},
        {"x\0/repo\0"s, true},
        {"PATH=/repo:/usr/bin", true},
        {"https://api.example.com/repos/owner/name", false},
        {"Use owner/repo or https://host/owner/repo", false},
        {"../../repo/src/main.cpp", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names_folder(c.bytes, "/repo"), c.names) << c.bytes;
    }
}

// bwrap applies its mounts in the order given: first the whole file system, then an empty tmpfs
// over the checkout. The other way round, the bind of "/" would cover the tmpfs again.
TEST_F(Installed, TheInstalledProgramLoadsEverythingWithTheCheckoutOutOfReach) {
    // The checkout, and the build folder inside it, are an empty folder for the program.
    const auto checked =
        check({"bwrap", "--dev-bind", "/", "/", "--tmpfs", TARN_SOURCE_DIR, "--",
               (prefix_ / "bin/vesk-tarn").string(), "--check-install"});
    EXPECT_EQ(checked.status, 0) << checked.output;
    // The log holds errors as well as output, so this exact comparison also fails on a stray
    // warning or on a changed order of the parts.
    EXPECT_EQ(checked.output, "Semantic Search: ONNX Runtime: ok\n"
                              "Semantic Search: sqlite-vec: ok\n"
                              "PDF pages: ok\n"
                              "OCR: ok\n"
                              "OCR data: ok\n"
                              "Confinement helper: ok\n"
                              "WhatsApp sidecar: ok\n");
}

TEST_F(Installed, AProgramWithoutItsResourcesNamesEachMissingFile) {
    const fs::path bare = root_->path() / "bare";
    fs::create_directories(bare / "bin");
    // A hard link is a full name of the file in `bare`, with no target that leads back to the
    // complete prefix. It needs both folders on one file system, which holds as both are under
    // root_.
    fs::create_hard_link(prefix_ / "bin/vesk-tarn", bare / "bin/vesk-tarn");
    // A build with the core as a shared library (the sanitizer build) needs it to start at all.
    if (const auto core = prefix_ / "lib/vesk-tarn/libtarn_core.so"; fs::exists(core)) {
        fs::create_directories(bare / "lib/vesk-tarn");
        fs::create_hard_link(core, bare / "lib/vesk-tarn/libtarn_core.so");
    }
    const auto checked = check({(bare / "bin/vesk-tarn").string(), "--check-install"});
    EXPECT_EQ(checked.status, 1) << checked.output;
    // The sqlite-vec entry stops at the path, without a newline, so any detail after it is left
    // open. The others must match to the end of their line.
    const std::vector<std::string> lines = {
        "Semantic Search: sqlite-vec: could not load " + (bare / "lib/vesk-tarn/vec0.so").string(),
        "OCR data: The OCR data is missing: " +
            (bare / "share/vesk-tarn/tessdata/eng.traineddata").string() +
            " was not found. Reinstall Vesk Tarn.\n",
        "Confinement helper: The confinement helper is missing: " +
            (bare / "lib/vesk-tarn/vesk-tarn-confine").string() +
            " was not found. Reinstall Vesk Tarn.\n",
        "WhatsApp sidecar: The WhatsApp sidecar is missing: " +
            (bare / "lib/vesk-tarn/whatsapp-sidecar/main.js").string() +
            " was not found. Reinstall Vesk Tarn.\n",
    };
    // Each message is looked for by itself, so their order and the lines of other parts do not
    // matter.
    for (const auto& line : lines) {
        EXPECT_NE(checked.output.find(line), std::string::npos) << line << "\n" << checked.output;
    }
}

TEST_F(Installed, TheInstalledWhatsAppSidecarLoadsItsLibraryAndEndsWithItsInput) {
    const auto validated =
        check({"node", (prefix_ / "lib/vesk-tarn/whatsapp-sidecar/main.js").string()});
    // Status 0 also shows that the sidecar ended by itself, since run_command() gives -1 when it
    // gets no exit status.
    EXPECT_EQ(validated.status, 0) << validated.output;
    // Catches a sidecar that reports a failed import but still exits with 0.
    EXPECT_EQ(validated.output.find("Cannot find module"), std::string::npos) << validated.output;
}

TEST_F(Installed, TheLauncherEntryOpensVesktarnLinksAndValidates) {
    const auto entry = prefix_ / "share/applications/com.vesk.tarn.desktop";
    const std::string text = testing::read_file(entry);
    // The newline at the end of each text fixes the whole value: "Icon=com.vesk.tarn-dev" would
    // not match.
    for (const char* line : {"Exec=vesk-tarn %u\n", "MimeType=x-scheme-handler/vesktarn;\n",
                             "Icon=com.vesk.tarn\n", "StartupWMClass=vesk-tarn\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    const auto validated = check({"desktop-file-validate", entry.string()});
    EXPECT_EQ(validated.status, 0) << validated.output;
    // The validator can print warnings and hints and still exit with 0, so its output has to be
    // empty too.
    EXPECT_EQ(validated.output, "");
}

TEST_F(Installed, TheMetainfoValidates) {
    const auto metainfo = prefix_ / "share/metainfo/com.vesk.tarn.metainfo.xml";
    // The version macro is joined to the literals around it, and the closing quote keeps a version
    // "1.2" from matching "1.20".
    EXPECT_NE(testing::read_file(metainfo).find("<release version=\"" TARN_VERSION "\""),
              std::string::npos);
    // "--no-net" leaves out the checks of remote links, so the result does not depend on a
    // connection.
    const auto validated = check({"appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(validated.status, 0) << validated.output;
}

} // namespace
} // namespace tarn
