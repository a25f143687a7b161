/*
 * Runs the steps of installing a model bundle against real files: checking a file against its
 * listed size and digest, staging assets fetched from a test hub, and swapping a staged directory
 * into place. The verify and activate tests call one function directly on files in a temporary
 * directory. The staging tests share a fixture that serves content, builds the matching asset
 * specs, records progress and can cancel at a chosen check. Failures are checked by their message,
 * and for staging and activation also by what is left on disk.
 */
#include <gtest/gtest.h>

#include "models/bundles/activate.hpp"
#include "models/bundles/stage.hpp"
#include "models/bundles/verify.hpp"
#include "models/downloads/transfer_fixture.hpp"
#include "platform/crypto/git_blob.hpp"
#include "platform/crypto/sha256.hpp"
#include "support/files.hpp"
#include "support/tar_archive.hpp"

namespace tarn::models::bundles {
namespace {

using platform::crypto::git_blob_id;
using platform::crypto::sha256_hex;
using testing::numbered_bytes;

ExpectedDigest sha256_of(std::string hex) {
    return {DigestKind::Sha256, std::move(hex)};
}

// The cast to unsigned char matters: std::toupper is undefined for negative values, which a plain
// char may hold.
std::string upper(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(VerifyFile, SizeFirstThenTheExactLowerCaseDigest) {
    testing::TempDir dir;
    // 3 MiB plus 7 bytes is no multiple of a power-of-two buffer, so a reader working in such
    // pieces has to handle a short last one.
    const std::string content = numbered_bytes(3 * 1024 * 1024 + 7);
    testing::write_file(dir / "model.onnx", content);
    testing::write_file(dir / "empty", "");
    const auto path = dir / "model.onnx";
    const std::string digest = sha256_hex(content);

    const auto good = verify_file(path, "onnx/model.onnx", content.size(), sha256_of(digest));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->sha256, digest);
    EXPECT_EQ(good->size, content.size());
    EXPECT_EQ(good->verified.kind, DigestKind::Sha256);
    EXPECT_EQ(good->verified.hex, digest);
    // An empty file is valid when the listing says 0 bytes and gives the digest of empty input;
    // zero is not taken as "size unknown".
    EXPECT_TRUE(verify_file(dir / "empty", "empty", 0, sha256_of(sha256_hex(""))));

    // The wrong-size row keeps the right digest, so only the size can refuse it. The upper-case
    // row names the same digest value in other letters and is still refused, because the
    // comparison is exact text.
    const std::tuple<std::filesystem::path, std::uint64_t, std::string, std::string> bad[] = {
        {dir / "missing", 1, digest, "Missing model asset: " + (dir / "missing").string()},
        {path, content.size() + 1, digest, "Model asset onnx/model.onnx has the wrong size."},
        {path, content.size(), upper(digest), "Model asset onnx/model.onnx failed verification."},
        {path, content.size(), sha256_hex("other"),
         "Model asset onnx/model.onnx failed verification."},
    };
    // The same relative name goes in for all rows, yet the missing file is reported by its full
    // path while the other messages use the relative name.
    for (const auto& [file, size, expected, error] : bad) {
        const auto checked = verify_file(file, "onnx/model.onnx", size, sha256_of(expected));
        ASSERT_FALSE(checked) << error;
        EXPECT_EQ(checked.error(), error);
    }
}

TEST(VerifyFile, AFileListedByItsGitBlobIdIsCheckedAgainstItAndRecordsItsSha256) {
    testing::TempDir dir;
    const std::string content = numbered_bytes(2 * 1024 * 1024 + 3);
    testing::write_file(dir / "config.json", content);
    const ExpectedDigest blob{DigestKind::GitBlob, git_blob_id(content)};

    const auto good = verify_file(dir / "config.json", "config.json", content.size(), blob);
    ASSERT_TRUE(good) << good.error();
    // The record carries the SHA-256 of the content even though the check itself used the blob id,
    // so both digests come out of one call.
    EXPECT_EQ(good->sha256, sha256_hex(content));
    EXPECT_EQ(good->verified.kind, DigestKind::GitBlob);
    EXPECT_EQ(good->verified.hex, blob.hex);

    // The size passed below is right for all three, which leaves the digest to refuse them. The
    // first is the blob id of content one byte longer; the other two are correct digests of this
    // content labelled with the wrong kind, so the kind has to decide how the file is hashed.
    for (const ExpectedDigest& wrong :
         {ExpectedDigest{DigestKind::GitBlob, git_blob_id(content + "x")},
          ExpectedDigest{DigestKind::GitBlob, sha256_hex(content)},
          ExpectedDigest{DigestKind::Sha256, blob.hex}}) {
        const auto checked = verify_file(dir / "config.json", "config.json", content.size(), wrong);
        ASSERT_FALSE(checked) << wrong.hex;
        EXPECT_EQ(checked.error(), "Model asset config.json failed verification.");
    }
}

TEST(ActivateStagedBundle, TheSwapLeavesOnlyTheNewBundleOrKeepsTheOldOne) {
    testing::TempDir dir;
    // Neither the bundle nor its parent directories exist yet, so the first activation also covers
    // creating the path and having no old bundle to replace.
    const auto bundle = dir / "services/search/bundle";
    testing::write_file(dir / "stage-1/model.bin", "one");
    ASSERT_TRUE(activate_staged_bundle(dir / "stage-1", bundle, "Semantic Search"));
    EXPECT_EQ(testing::read_file(bundle / "model.bin"), "one");

    testing::write_file(dir / "stage-2/model.bin", "two");
    ASSERT_TRUE(activate_staged_bundle(dir / "stage-2", bundle, "Semantic Search"));
    EXPECT_EQ(testing::read_file(bundle / "model.bin"), "two");
    // Activation consumes the staged directory; a caller can't activate it twice.
    EXPECT_FALSE(std::filesystem::exists(dir / "stage-2"));
    std::size_t entries = 0;
    // Counts what lies beside the bundle. The bundle itself makes 1, so an old copy left next to
    // it would make 2.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(bundle.parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no backup remains";

    // stage-3 was never written, so the swap has to fail. The old bundle must still read "two"
    // afterwards, which means a failed activation may not cost the user the working one. Only the
    // start of the message is compared, because the rest depends on the underlying error.
    const auto missing = activate_staged_bundle(dir / "stage-3", bundle, "Data Protection");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed to activate Data Protection bundle: "))
        << missing.error();
    EXPECT_EQ(testing::read_file(bundle / "model.bin"), "two");
}

// GoogleTest builds a new fixture object for each test, so the recorded fractions and the cancel
// counter start fresh. Within one test they carry over between calls to stage().
class StageBundle : public ::testing::Test {
protected:
    // Puts the content on the hub and returns the spec that asks for it. Without a digest or size
    // the spec is truthful; passing one makes the spec disagree with what the hub really serves,
    // which is how the failure cases are made.
    ModelBundleAssetSpec served(const std::string& path, const std::string& content,
                                std::optional<std::string> digest = std::nullopt,
                                std::optional<std::uint64_t> size = std::nullopt) {
        fixture.hub.put("org/model", path, {.content = content});
        return ModelBundleAssetSpec::direct(path, url(path), digest.value_or(sha256_hex(content)),
                                            size.value_or(content.size()));
    }
    std::string url(const std::string& path) const {
        return fixture.hub.url() + "/org/model/resolve/main/" + path;
    }
    // Every call stages into a directory with a fresh name, so files from an earlier call in the
    // same test can't satisfy or spoil a later check.
    Result<StagedModelBundle> stage(std::vector<ModelBundleAssetSpec> assets) {
        StageModelBundleOptions options;
        options.staging_root = fixture.home / ".staging";
        options.staged_dir_name = fresh_staged_dir_name("bge");
        options.assets = std::move(assets);
        options.progress_text = "Setting up search";
        options.cancel_text = "Search update stopped.";
        options.read_timeout = std::chrono::seconds(2);
        // Downloads fill the progress scale only up to this share, so a complete download ends at
        // 0.94 and not at 1.
        options.download_span = 0.94;
        // Kept before the call because a failed result carries no path, and the tests still need
        // to look into the directory then.
        staged_dir = options.staging_root / options.staged_dir_name;
        return stage_model_bundle(options, callbacks);
    }

    testing::DownloadFixture fixture;
    std::vector<double> fractions;
    // Number of cancel checks to let pass before one answers true. With 4, the first four calls
    // return false while the counter falls to 0, the fifth returns true and leaves -1, and later
    // calls return false again.
    int cancel_after_checks = -1; // negative: never
    // Both lambdas capture this, so they read and change the members of the running test. The
    // expectations sit inside the progress callback, so any staging test that reports progress
    // also checks the stage name and text.
    BundleCallbacks callbacks{
        [this](std::string_view stage, std::string message, double fraction) {
            EXPECT_EQ(stage, "download");
            EXPECT_EQ(message, "Setting up search");
            fractions.push_back(fraction);
        },
        [this] { return cancel_after_checks >= 0 && cancel_after_checks-- == 0; },
    };
    std::filesystem::path staged_dir;
};

TEST_F(StageBundle, AGoodBundleStagesEveryFileVerifiedWithProgressUpToItsSpan) {
    const std::string config = R"({"hidden_size":384})";
    const std::string model = numbered_bytes(700 * 1024);
    const std::string vocab = "a\nb\nc\n";
    testing::TempDir archive_dir;
    testing::write_tar_gz(archive_dir / "vocab.tar.gz",
                          {{.name = "data/vocab.txt", .content = vocab}});
    // The archive's raw bytes are needed because an archive member is described by two pairs of
    // digest and size: one for the archive as downloaded and one for the file taken out of it.
    const std::string archive = testing::read_file(archive_dir / "vocab.tar.gz");
    fixture.hub.put("org/model", "vocab.tar.gz", {.content = archive});

    auto staged = stage({
        served("config.json", config),
        served("onnx/model.onnx", model),
        ModelBundleAssetSpec::archive_member("vocab.txt", url("vocab.tar.gz"), sha256_hex(archive),
                                             archive.size(), ArchiveFormat::TarGz, "data/vocab.txt",
                                             sha256_hex(vocab), vocab.size()),
    });

    ASSERT_TRUE(staged) << staged.error();
    ASSERT_EQ(staged->records.size(), 3u);
    // Records are expected in the order of the assets passed in, so index 1 is the model.
    EXPECT_EQ(staged->records[1].relative_path, "onnx/model.onnx");
    EXPECT_EQ(staged->records[1].sha256, sha256_hex(model));
    EXPECT_EQ(testing::read_file(staged->staged_dir / "onnx/model.onnx"), model);
    EXPECT_EQ(testing::read_file(staged->staged_dir / "vocab.txt"), vocab);
    std::vector<std::string> left;
    // The recursive walk lists directories too, which is why "onnx" appears among the names below.
    // A leftover vocab.tar.gz or an extracted "data" folder would show up here and fail the
    // comparison.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staged->staged_dir)) {
        left.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"config.json", "model.onnx", "onnx", "vocab.txt"}));
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 0.94);
}

// A bad asset fails the stage with its text and leaves no file under its name.
struct BadAsset {
    const char* name;
    std::string content;
    // Empty means the spec gets the true digest of the content; the size below works the same way.
    std::optional<std::string> digest;
    std::optional<std::uint64_t> size;
    // 0 keeps the normal reply that served() sets up; another value replaces it with that HTTP
    // status.
    int status;
    const char* error;
};

TEST_F(StageBundle, BadAssetsFailWithTheirTextAndLeaveNoFileBehind) {
    const std::string content = numbered_bytes(10'000);
    // The size rows serve 10,000 bytes against a listed 4,000 and 20,000, so both a body that runs
    // over and one that ends early are refused with the same text.
    const BadAsset cases[] = {
        {"digest", content, sha256_hex("other"), std::nullopt, 0,
         "Downloaded model.onnx failed verification."},
        {"upper-case digest", content, upper(sha256_hex(content)), std::nullopt, 0,
         "Downloaded model.onnx failed verification."},
        {"longer than expected", content, std::nullopt, 4000, 0,
         "Downloaded model.onnx with the wrong size."},
        {"shorter than expected", content, std::nullopt, 20'000, 0,
         "Downloaded model.onnx with the wrong size."},
        {"refused", content, std::nullopt, std::nullopt, 404,
         "Failed to download model.onnx: HTTP status 404 Not Found"},
    };
    for (const auto& item : cases) {
        // The fixture lives through the whole loop, so without this the check at the end would mix
        // in fractions of earlier cases.
        fractions.clear();
        auto spec = served("model.onnx", item.content, item.digest, item.size);
        if (item.status != 0) {
            // Must come after served(), which has just put a good reply under the same path; the
            // later put replaces it.
            fixture.hub.put("org/model", "model.onnx", {.content = content, .status = item.status});
        }
        const auto staged = stage({spec});
        ASSERT_FALSE(staged) << item.name;
        EXPECT_EQ(staged.error(), item.error) << item.name;
        EXPECT_FALSE(std::filesystem::exists(staged_dir / "model.onnx")) << item.name;
        // The partial download's name is checked as well as the final one, so a failed asset may
        // not linger under either.
        EXPECT_FALSE(std::filesystem::exists(staged_dir / "model.download")) << item.name;
        for (const double fraction : fractions) {
            EXPECT_LE(fraction, 0.94) << item.name;
        }
    }
}

TEST_F(StageBundle, AFileCheckedByItsGitBlobIdStagesOnlyWithThoseBytes) {
    const std::string config = R"({"labels":["O"]})";
    fixture.hub.put("org/model", "config.json", {.content = config});
    // The listed size is always that of the real config, so the blob id alone decides whether the
    // file is accepted.
    const auto blob_listed = [&](std::string blob_id) {
        return ModelBundleAssetSpec::direct("config.json", url("config.json"),
                                            ExpectedDigest{DigestKind::GitBlob, std::move(blob_id)},
                                            config.size());
    };

    auto staged = stage({blob_listed(git_blob_id(config))});
    ASSERT_TRUE(staged) << staged.error();
    ASSERT_EQ(staged->records.size(), 1u);
    EXPECT_EQ(staged->records[0].sha256, sha256_hex(config));
    EXPECT_EQ(staged->records[0].verified.kind, DigestKind::GitBlob);
    EXPECT_EQ(testing::read_file(staged->staged_dir / "config.json"), config);

    // The id belongs to a config of equal length with one letter changed, a difference that a size
    // check can't see.
    const auto refused = stage({blob_listed(git_blob_id(R"({"labels":["X"]})"))});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Downloaded config.json failed verification.");
    EXPECT_FALSE(std::filesystem::exists(staged_dir / "config.json"));
}

TEST_F(StageBundle, ACancelBetweenAssetsKeepsWhatWasFetched) {
    auto first = served("config.json", "{}");
    auto second = served("model.onnx", numbered_bytes(1000));
    // Checks: staging start, first asset, its request, its one piece; then before the second.
    cancel_after_checks = 4;

    const auto staged = stage({first, second});

    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), "Search update stopped.");
    // Cancelling ends the stage with the caller's text but doesn't clear the staging directory:
    // the asset already finished stays, and the one not yet started leaves nothing.
    EXPECT_EQ(testing::read_file(staged_dir / "config.json"), "{}");
    EXPECT_FALSE(std::filesystem::exists(staged_dir / "model.onnx"));
}

} // namespace
} // namespace tarn::models::bundles
