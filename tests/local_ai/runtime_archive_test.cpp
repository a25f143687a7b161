/*
 * Builds small archives in each supported format, runs them through the extractor and looks up
 * server binaries in unpacked trees. The kFormats table pairs a format with its writer and the
 * start of its refusal text, so one loop covers zip, tar.gz and tar.zst alike. Each case works in
 * its own temporary folder, which keeps leftovers from one case out of the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "local_ai/archive.hpp"
#include "support/files.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {
namespace {

namespace fs = std::filesystem;
using local_ai::ArchiveFormat;

struct Format {
    ArchiveFormat format;
    void (*write)(const fs::path&, const std::vector<ArchiveEntry>&);
    const char* refusal; // the start of every refusal's text
};

const std::vector<Format> kFormats{
    {ArchiveFormat::Zip, write_zip, "Failed to read zip entry: "},
    {ArchiveFormat::TarGz, write_tar_gz, "Failed to extract tar.gz archive: "},
    {ArchiveFormat::TarZst, write_tar_zst, "Failed to extract tar.zst archive: "},
};

ArchiveEntry file(std::string name, std::string content = "x") {
    return {std::move(name), ArchiveEntry::Kind::File, std::move(content)};
}

ArchiveEntry symlink(std::string name, std::string target) {
    return {std::move(name), ArchiveEntry::Kind::Symlink, "", std::move(target)};
}

TEST(RuntimeArchive, EveryFormatRefusesEntriesThatLeaveTheFolderAndLeavesNothing) {
    // Each case must be refused in all formats. "ok" comes before "../x" to show that a good entry
    // ahead of a bad one leaves nothing either. "a/../../x" starts inside the folder but resolves
    // to "../x". The last case is 20 MiB of zeros, which compresses to very little and is refused
    // for its ratio.
    const std::vector<std::pair<std::string, std::vector<ArchiveEntry>>> escapes{
        {"parent entry", {file("ok"), file("../x")}},
        {"nested parent entry", {file("a/../../x")}},
        {"absolute entry", {file("/tmp/x")}},
        {"link out by parent", {symlink("up", "../../etc")}},
        {"absolute link", {symlink("etc", "/etc")}},
        {"bomb ratio", {file("zeros", std::string(20 << 20, '\0'))}},
    };
    for (const auto& format : kFormats) {
        for (const auto& [what, entries] : escapes) {
            TempDir folder;
            format.write(folder / "release", entries);
            const fs::path destination = folder / "extract";
            fs::create_directory(destination);
            const auto extracted =
                local_ai::extract_runtime_archive(folder / "release", destination, format.format);
            ASSERT_FALSE(extracted) << what;
            EXPECT_TRUE(extracted.error().starts_with(format.refusal))
                << what << ": " << extracted.error();
            EXPECT_TRUE(fs::is_empty(destination)) << what;
            // "../x" seen from the extract folder would land here, next to the archive.
            EXPECT_FALSE(fs::exists(folder.path() / "x")) << what;
        }
    }
}

TEST(RuntimeArchive, EachFormatUnpacksItsOwnKindOnly) {
    for (const auto& format : kFormats) {
        TempDir folder;
        format.write(folder / "release", {file("bin/ollama", "server")});
        // Tries all nine pairings of writer and reader, of which only the three matching ones may
        // succeed. The folder is recreated each time so no pairing sees another's files.
        for (const auto& other : kFormats) {
            fs::create_directories(folder / "extract");
            const auto extracted = local_ai::extract_runtime_archive(
                folder / "release", folder / "extract", other.format);
            EXPECT_EQ(extracted.has_value(), other.format == format.format);
            fs::remove_all(folder / "extract");
        }
    }
    TempDir folder;
    write_file(folder / "cut.tar.zst", "\x28\xb5\x2f\xfd garbage");
    fs::create_directory(folder / "extract");
    const auto corrupt = local_ai::extract_runtime_archive(
        folder / "cut.tar.zst", folder / "extract", ArchiveFormat::TarZst);
    ASSERT_FALSE(corrupt);
    EXPECT_TRUE(corrupt.error().starts_with("Failed to ")) << corrupt.error();
}

TEST(RuntimeArchive, TheServerIsTheFirstRegularFileOfItsNameSixLevelsDeepAtMost) {
    TempDir root;
    // A folder named "ollama" must not be taken for the server, and the symlink below must not be
    // returned in place of the real file.
    fs::create_directories(root / "ollama");
    write_file(root.path() / "a" / "b" / "ollama", "binary");
    fs::create_symlink(root.path() / "a" / "b" / "ollama", root.path() / "link");
    EXPECT_EQ(local_ai::find_ollama_binary(root.path(), "ollama"),
              root.path() / "a" / "b" / "ollama");
    // Five folders plus the file make six levels, the deepest that is searched. The tree below has
    // six folders, so its file sits on level seven and is not found. The llama.cpp lookup returns
    // the containing folder, the Ollama lookup the file itself.
    write_file(root.path() / "1/2/3/4/5/llama-server", "six levels");
    EXPECT_EQ(local_ai::find_llamacpp_binary_dir(root.path(), "llama-server"),
              root.path() / "1/2/3/4/5");
    TempDir deep;
    write_file(deep.path() / "1/2/3/4/5/6/llama-server", "seven levels");
    EXPECT_EQ(local_ai::find_llamacpp_binary_dir(deep.path(), "llama-server").error(),
              "Could not find llama-server in downloaded local AI archive.");
    EXPECT_EQ(local_ai::find_ollama_binary(deep.path(), "ollama").error(),
              "Could not find ollama in extracted archive");
}

} // namespace
} // namespace tarn::testing
