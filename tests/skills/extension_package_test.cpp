/*
 * Drives the two package-reading commands through the shared fixture, one for zip archives and one
 * for unpacked folders, and compares the JSON they return. Each test writes its input under the
 * fixture's temporary directory, calls a command by name and checks either a sorted list of paths
 * with base64 contents or an error object.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/encoding/base64.hpp"
#include "skills/skills_fixture.hpp"
#include "support/tar_archive.hpp"

namespace tarn::skills::testing {
namespace {

namespace fs = std::filesystem;
using Entry = tarn::testing::ArchiveEntry;
using Kind = Entry::Kind;

class ExtensionPackages : public SkillsTest {
protected:
    // Calls share one path, so a test must read the package before it builds the next one.
    fs::path zip(const std::vector<Entry>& entries) const {
        const fs::path path = tmp_.path() / "package.zip";
        tarn::testing::write_zip(path, entries);
        return path;
    }
};

TEST_F(ExtensionPackages, AZipGivesItsFilesSortedWithTheirBytes) {
    const fs::path path = zip({{"manifest.json", Kind::File, "{}"},
                               {"src/", Kind::Directory},
                               {"src/main.js", Kind::File, "export {}"}});
    // The src/ directory entry has no counterpart in the result, and "{}" comes back as e30=.
    const Json read = ok("extension_read_package", {{"path", path.string()}});
    EXPECT_EQ(read, (Json{{"files",
                           {{{"path", "manifest.json"}, {"dataBase64", "e30="}},
                            {{"path", "src/main.js"},
                             {"dataBase64", platform::encoding::encode_base64("export {}")}}}}}));
}

TEST_F(ExtensionPackages, BadPackagesAreRefusedWithTheirCode) {
    const std::string zeros(40u << 20, '\0');
    std::vector<Entry> many;
    // 1100 one-byte files stay tiny in total, so the number of files is what trips the limit.
    for (int index = 0; index < 1100; ++index) {
        many.push_back({"f" + std::to_string(index) + ".txt", Kind::File, "x"});
    }
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* code;
    } cases[] = {
        {"bomb", {{"manifest.json", Kind::File, zeros}}, "package_too_large"},
        {"traversal", {{"../escape.js", Kind::File, "x"}}, "package_path_invalid"},
        {"many entries", many, "package_too_many_files"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        // A refusal is an error member inside a successful reply, which is why ok is used here
        // too.
        const Json read = ok("extension_read_package", {{"path", zip(bad.entries).string()}});
        EXPECT_EQ(read.at("error").at("code"), bad.code);
    }
    const fs::path text = tmp_.path() / "not-a.zip";
    std::ofstream(text) << "plain text";
    EXPECT_EQ(ok("extension_read_package", {{"path", text.string()}}),
              (Json{{"error",
                     {{"code", "package_zip_invalid"},
                      {"message", "Extension package must be a readable zip file."}}}}));
}

TEST_F(ExtensionPackages, AFolderGivesItsRegularFiles) {
    const fs::path folder = tmp_.path() / "ext";
    fs::create_directories(folder / "ui");
    std::ofstream(folder / "manifest.json") << "{}";
    std::ofstream(folder / "ui" / "view.mjs") << "1";
    // The link points at a regular file outside the folder, yet it is left out of the expected
    // list.
    fs::create_symlink("/etc/passwd", folder / "link");
    const Json read = ok("extension_read_package_folder", {{"path", folder.string()}});
    EXPECT_EQ(read, (Json{{"files",
                           {{{"path", "manifest.json"}, {"dataBase64", "e30="}},
                            {{"path", "ui/view.mjs"}, {"dataBase64", "MQ=="}}}}}));
}

} // namespace
} // namespace tarn::skills::testing
