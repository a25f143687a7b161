/*
 * Checks the command that reads an image for a model, which is confined to a workspace, against
 * the one that prepares an image the user picked, which is not. SetUp builds the folders and
 * registers a mount policy state with the application before any command runs. Each read sends a
 * path and its workspace root; the root must be admitted by the policy, the path is resolved
 * through links and dots, and then the file's kind and its bytes are judged.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "attachment_harness.hpp"
#include "image_fixtures.hpp"
#include "policies/mount/state.hpp"
#include "support/temp_dir.hpp"

namespace tarn::attachments {
namespace {

namespace fs = std::filesystem;

// A model's image reads: a workspace `<top>/ws` beside a folder `<top>/outside`, both under the
// mount policy's allowed root `<top>`.
class WorkspaceImageReads : public ::testing::Test {
protected:
    testing::AttachmentHarness harness_;
    tarn::testing::TempDir temp_{"tarn-images"};
    // The refusals quote resolved paths, so the expected texts have to start from a path without
    // links; the temporary folder may itself be reached through one.
    fs::path top_ = fs::canonical(temp_.path());
    fs::path ws_ = top_ / "ws";
    fs::path outside_ = top_ / "outside";

    void SetUp() override {
        fs::create_directories(ws_ / "shots");
        fs::create_directories(outside_);
        auto state = std::make_shared<policies::mount::MountPolicyState>(top_ / "managed");
        // Replaces the whole allowlist: top_ becomes the one allowed root, and the default
        // patterns must be passed along or the blocked ".ssh" case would no longer be refused for
        // that reason.
        state->replace_allowlist({{{top_.string(), true, std::nullopt}},
                                  {policies::mount::kDefaultBlockedPatterns.begin(),
                                   policies::mount::kDefaultBlockedPatterns.end()}});
        harness_.app().manage(state);
    }

    // Binary mode keeps the image bytes unchanged. Missing parent folders are not created.
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static Json input(const std::string& path, const fs::path& root) {
        return {{"input", {{"path", path}, {"workspaceRoot", root.string()}}}};
    }
};

TEST_F(WorkspaceImageReads, ReadsAnImageInTheWorkspace) {
    write(ws_ / "shots/wide.png", testing::make_png(5000, 10));
    for (const std::string& path :
         {std::string("shots/wide.png"), (ws_ / "shots/wide.png").string(),
          std::string("shots/../shots/wide.png")}) {
        const Json answer = harness_.ok("attachment_read_image_file_from_path", input(path, ws_));
        EXPECT_EQ(answer["mediaType"], "image/png") << path;
        // The image is scaled to a width of 4096 in proportion: 10 * 4096 / 5000 is 8.19, which
        // gives the height 8.
        EXPECT_EQ(answer["width"], 4096) << path;
        EXPECT_EQ(answer["height"], 8) << path;
    }
}

TEST_F(WorkspaceImageReads, RefusesImagesOutsideTheWorkspaceThroughLinksOrDots) {
    write(outside_ / "secret.png", testing::make_png(4, 4));
    // Sets up a link to a folder, a link to a file and a link to a link, so that resolving one
    // step alone would not be enough.
    fs::create_directory_symlink(outside_, ws_ / "pics");
    fs::create_symlink(outside_ / "secret.png", ws_ / "shots/alias.png");
    fs::create_directory_symlink(ws_ / "pics", ws_ / "chained");
    // The message names the resolved target and not the path as asked, which is why one text fits
    // all the spellings below.
    const std::string refusal =
        "Path '" + (outside_ / "secret.png").string() + "' is outside the workspace";
    for (const std::string& path :
         {std::string("pics/secret.png"), std::string("shots/alias.png"),
          std::string("chained/secret.png"), std::string("../outside/secret.png"),
          (outside_ / "secret.png").string(), (ws_ / "pics/secret.png").string(),
          std::string("shots/../pics/secret.png")}) {
        EXPECT_EQ(harness_.error("attachment_read_image_file_from_path", input(path, ws_)), refusal)
            << path;
    }
    // The same file stays open to the user's own pick.
    const Json prepared = harness_.ok(
        "attachment_prepare_image_file_from_path",
        {{"input", {{"path", (ws_ / "pics/secret.png").string()}, {"source", "upload"}}}});
    EXPECT_EQ(prepared["filename"], "secret.png");
}

TEST_F(WorkspaceImageReads, RefusesWhatIsNoImageFileWithItsOwnText) {
    // Opening a pipe without a writer would block, so the kind of file has to be checked before it
    // is opened.
    ASSERT_EQ(::mkfifo((ws_ / "shots/pipe.png").c_str(), 0600), 0);
    fs::create_directories(ws_ / "shots/folder.png");
    // The extension says PNG but the content does not, and the content decides.
    write(ws_ / "shots/text.png", "not an image");
    write(ws_ / ".ssh/key.png", testing::make_png(4, 4));
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"shots/missing.png", "Path '" + (ws_ / "shots/missing.png").string() + "' does not exist"},
        {"shots/pipe.png", "Path '" + (ws_ / "shots/pipe.png").string() + "' is not a file"},
        {"shots/folder.png", "Path '" + (ws_ / "shots/folder.png").string() + "' is not a file"},
        {"shots/text.png", "This image type is not supported."},
        {".ssh/key.png",
         "Path '" + (ws_ / ".ssh/key.png").string() + "' matches a blocked pattern"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(harness_.error("attachment_read_image_file_from_path", input(c.path, ws_)),
                  c.error)
            << c.path;
    }
    // A workspace the policy does not admit reads nothing.
    EXPECT_EQ(harness_.error("attachment_read_image_file_from_path", input("x.png", "/")),
              "Path '/' is not under any allowed root");
}

} // namespace
} // namespace tarn::attachments
