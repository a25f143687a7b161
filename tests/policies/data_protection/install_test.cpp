/*
 * Runs the model install end to end against a hub on the loopback interface: list the files,
 * download them, verify them, activate the bundle. The fixture writes a small model, serves its
 * files and points the application at the hub through the environment; install() then blocks until
 * the install has ended and keeps its progress events. Tests change what the hub serves or lists
 * between two installs. The rule behind most of them is that a failed or stopped install leaves
 * the earlier bundle as it was.
 */
#include "policies/data_protection/install.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/resources.hpp"
#include "bundle_fixture.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "platform/crypto/git_blob.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/fs/read_file.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/redaction.hpp"
#include "policies/data_protection/status.hpp"
#include "policies/network/setup.hpp"
#include "support/command_harness.hpp"

namespace tarn::policies::data_protection {
namespace {

namespace fs = std::filesystem;

// The hub files content under this name, and the download paths checked below begin with it.
constexpr const char* kRepo = "openai/privacy-filter";

// Owns its strings, because the callback receives views that need not outlive the call.
struct ProgressEvent {
    std::string stage;
    std::string message;
    double fraction;
};

// Used twice: to choose how the hub lists a file, and to choose which kind of digest the manifest
// must record for it.
bool kept_in_git(const std::string& path) {
    return path.ends_with(".json");
}

// The test model served by the loopback hub with its file listing, laid out as the hub keeps the
// published model: the JSON files in git, listed by their blob ids alone, the graph and its
// weights in large-file storage, listed with their SHA-256.
class DataProtectionInstall : public DataProtectionTest {
protected:
    // The served bytes are read back from the written model, so served_ is the reference for each
    // later comparison with the bundle.
    DataProtectionInstall() {
        testing::write_privacy_model(model_.path());
        for (const std::string& path : kAssetPaths) {
            served_[path] = platform::fs::read_file(model_.path() / path).value_or("");
            hub_.put(kRepo, path, {.content = served_[path], .in_lfs = !kept_in_git(path)});
        }
        // Set in the body because the value needs the URL of the running hub. As hub_env_ is
        // declared after hub_, the variable is restored before the hub is destroyed.
        hub_env_.emplace(testing::ScopedEnv::Changes{{"VESKTARN_HF_URL", hub_.url()}});
        // The control commands need this state to be present. The engine path does not exist, so
        // no container engine of the host gets involved.
        harness_.app().manage(std::make_shared<containers::runtime::ContainerRuntime>(
            harness_.app(), std::vector<std::string>{"/nonexistent/podman"}));
        // EXPECT rather than ASSERT, since ASSERT macros return from the function and do not
        // compile in a constructor.
        EXPECT_TRUE(policies::network::register_network_guard(harness_.app(),
                                                              app::network_guard_bundle_json()));
    }

    // One install; events() holds its progress alone.
    Result<std::string> install() {
        {
            // This lock has its own scope so that it is released before the install starts. The
            // callback takes the same mutex, which is not recursive, and would otherwise block for
            // good.
            std::lock_guard lock(mutex_);
            events_.clear();
        }
        // May be called from a thread of the runtime while a test reads the events, hence the lock
        // around each append.
        const InstallProgress record = [this](std::string_view stage, std::string_view message,
                                              double fraction) {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(stage), std::string(message), fraction});
        };
        // The callback is a local variable; waiting here for the result keeps it alive for the
        // whole install.
        return harness_.app().runtime().block_on(
            install_or_update_service(harness_.app().runtime(), record));
    }

    // Returns a copy made under the lock, so a test can walk through it without holding the mutex.
    std::vector<ProgressEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    testing::TempDir model_{"tarn-privacy-served"};
    testing::FakeHuggingFaceHub hub_;
    // The correct bytes by relative path. Tests that serve changed content leave this map alone,
    // so it also supplies the digests to list and the content to restore.
    std::map<std::string, std::string> served_;
    std::optional<testing::ScopedEnv> hub_env_;
    testing::CommandHarness harness_;
    std::mutex mutex_;
    std::vector<ProgressEvent> events_;
};

TEST_F(DataProtectionInstall, DownloadsVerifiesAndActivatesWithProgress) {
    // Stands for the remains of an interrupted install; the check near the end expects the whole
    // staging root to be gone.
    fs::create_directories(staging_root_dir() / "q4f16-left-over");

    const auto installed = install();

    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed, "Data Protection is ready.");
    const auto progress = events();
    // Five is the minimum: the preparing event, one download event, and the three events that
    // close the install.
    ASSERT_GE(progress.size(), 5U);
    EXPECT_EQ(progress.front().stage, "download");
    EXPECT_EQ(progress.front().message, "Preparing privacy model");
    EXPECT_EQ(progress.front().fraction, 0.0);
    double last = 0.0;
    // Covers the events between the first and the last three. Adding 3 to i instead of subtracting
    // it from the unsigned size avoids a wrap; with five events only i = 1 is visited.
    for (std::size_t i = 1; i + 3 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].stage, "download");
        EXPECT_EQ(progress[i].message, "Downloading privacy model");
        EXPECT_GE(progress[i].fraction, last);
        EXPECT_LE(progress[i].fraction, 0.97);
        last = progress[i].fraction;
    }
    // Downloading takes the fraction from 0 to exactly 0.97, which leaves 0.98, 0.99 and 1.0 for
    // the closing steps.
    EXPECT_DOUBLE_EQ(last, 0.97);
    const auto tail = std::vector<ProgressEvent>(progress.end() - 3, progress.end());
    EXPECT_EQ(tail[0].stage, "verify");
    EXPECT_EQ(tail[0].message, "Verifying privacy model");
    EXPECT_DOUBLE_EQ(tail[0].fraction, 0.98);
    EXPECT_EQ(tail[1].stage, "activate");
    EXPECT_EQ(tail[1].message, "Activating Data Protection");
    EXPECT_DOUBLE_EQ(tail[1].fraction, 0.99);
    EXPECT_EQ(tail[2].stage, "complete");
    EXPECT_EQ(tail[2].message, "Data Protection is ready");
    EXPECT_DOUBLE_EQ(tail[2].fraction, 1.0);

    // Every file as served, the manifest recording what was verified, the staging root gone.
    for (const std::string& path : kAssetPaths) {
        EXPECT_EQ(platform::fs::read_file(bundle_dir() / path).value_or(""), served_[path]);
    }
    const auto manifest = validate_bundle_at(bundle_dir(), true);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    ASSERT_EQ(manifest->assets.size(), 6U);
    EXPECT_EQ(manifest->assets[1].relative_path, "tokenizer.json");
    EXPECT_EQ(manifest->assets[1].bytes, served_["tokenizer.json"].size());
    // Each entry carries the SHA-256 of its bytes whatever the listing offered. The verified field
    // holds the digest that the hub listed, which for the JSON files is a git blob id and so
    // differs from the entry's own hash.
    for (const AssetManifestEntry& entry : manifest->assets) {
        const std::string& bytes = served_[entry.relative_path];
        EXPECT_EQ(entry.sha256, platform::crypto::sha256_hex(bytes)) << entry.relative_path;
        ASSERT_TRUE(entry.verified.has_value()) << entry.relative_path;
        if (kept_in_git(entry.relative_path)) {
            EXPECT_EQ(entry.verified->kind, "git_blob_sha1") << entry.relative_path;
            EXPECT_EQ(entry.verified->value, platform::crypto::git_blob_id(bytes));
        } else {
            EXPECT_EQ(entry.verified->kind, "sha256") << entry.relative_path;
            EXPECT_EQ(entry.verified->value, entry.sha256);
        }
    }
    EXPECT_FALSE(fs::exists(staging_root_dir()));
    EXPECT_EQ(data_protection_status()["ready"], true);
    // Shows that the activated files also load and run, beyond having the right digests.
    const auto redacted = redact_text_sync("call Bob");
    ASSERT_TRUE(redacted.has_value()) << redacted.error();
    EXPECT_EQ(redacted->redacted_text, "call [redacted: private person]");
}

TEST_F(DataProtectionInstall, AFileTheListingGivesNoDigestForIsRefused) {
    ASSERT_TRUE(install().has_value());
    const std::string before = platform::fs::read_file(bundle_dir() / "manifest.json").value_or("");
    // Taken after a good install as the baseline, so that any download by the refused one would
    // raise the count.
    const std::size_t downloads = hub_.downloads().size();
    // The content stays correct and only the listed blob id is empty, so the refusal comes from
    // the listing and not from the bytes.
    hub_.put(kRepo, "tokenizer_config.json",
             {.content = served_["tokenizer_config.json"], .in_lfs = false, .listed_oid = ""});

    const auto refused = install();

    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Failed to verify Data Protection asset tokenizer_config.json: the "
                               "model hub lists no digest for it.");
    EXPECT_EQ(hub_.downloads().size(), downloads) << "nothing is downloaded unverified";
    // The manifest of the first install must still be there, byte for byte.
    EXPECT_EQ(platform::fs::read_file(bundle_dir() / "manifest.json").value_or(""), before);
    EXPECT_TRUE(validate_bundle_at(bundle_dir(), true).has_value());
}

TEST_F(DataProtectionInstall, AListingThatCannotBeReadEndsTheInstallBeforeAnyDownload) {
    // Makes the request for the listing fail with status 503, so there is no digest to verify
    // anything against.
    hub_.fail_info(kRepo, 503);
    const auto refused = install();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Failed to list the Data Protection model files: "))
        << refused.error();
    EXPECT_TRUE(hub_.downloads().empty());
    // Nothing was installed before, and the failed attempt must not leave even an empty bundle
    // directory.
    EXPECT_FALSE(fs::exists(bundle_dir()));
}

TEST_F(DataProtectionInstall, BytesThatDoNotMatchTheListingLeaveTheInstalledBundle) {
    ASSERT_TRUE(install().has_value());
    // Loads the model before the failing update; the last check of this test is about that loaded
    // model.
    ASSERT_TRUE(redact_text_sync("Alice").has_value());
    // The hub serves other bytes under a digest of the right length.
    std::string changed = served_["config.json"];
    // Replaces the last byte but one and keeps the length, so a comparison of sizes alone would
    // not notice.
    changed[changed.size() - 2] = '\t';
    // Lists the SHA-256 of the correct bytes beside the changed content, so the mismatch shows
    // only once the downloaded bytes are hashed.
    hub_.put(kRepo, "config.json",
             {.content = changed,
              .listed_sha256 = platform::crypto::sha256_hex(served_["config.json"])});

    const auto refused = install();

    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("config.json"), std::string::npos) << refused.error();
    EXPECT_TRUE(validate_bundle_at(bundle_dir(), true).has_value());
    for (const auto& event : events()) {
        EXPECT_NE(event.stage, "complete");
    }
    // The loaded model stays in use.
    EXPECT_TRUE(redact_text_sync("Alice").has_value());
}

// Every file under the service root with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> files;
    // The directory iterator throws on a missing root, so that case gives an empty map instead.
    if (!fs::exists(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // Keys are relative paths and values are whole contents, so comparing two maps finds
            // added, removed and altered files at once. Empty directories do not show.
            files[entry.path().lexically_relative(root).string()] =
                platform::fs::read_file(entry.path()).value_or("");
        }
    }
    return files;
}

TEST_F(DataProtectionInstall, ASmallFileWhoseBytesAreNotItsListedBlobIdInstallsNothing) {
    // The hub lists the published blob id but serves other bytes of the same length.
    std::string changed = served_["viterbi_calibration.json"];
    changed[changed.size() - 2] = ' ';
    // Guards the test itself: had the replaced byte been a space already, nothing would have
    // changed and the install would rightly succeed.
    ASSERT_NE(changed, served_["viterbi_calibration.json"]);
    // Called twice, first with nothing installed and then over a good bundle, since the two
    // failures must leave different things behind.
    const auto serve_changed = [&] {
        hub_.put(
            kRepo, "viterbi_calibration.json",
            {.content = changed,
             .in_lfs = false,
             .listed_oid = platform::crypto::git_blob_id(served_["viterbi_calibration.json"])});
    };

    serve_changed();
    const auto first = install();
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), "Downloaded viterbi_calibration.json failed verification.");
    EXPECT_FALSE(fs::exists(bundle_dir()));
    EXPECT_EQ(data_protection_status()["ready"], false);

    // Serves the correct bytes again so that a bundle exists for the second half.
    hub_.put(kRepo, "viterbi_calibration.json",
             {.content = served_["viterbi_calibration.json"], .in_lfs = false});
    ASSERT_TRUE(install().has_value());
    const auto before = files_under(bundle_dir());
    serve_changed();

    const auto update = install();

    ASSERT_FALSE(update.has_value());
    EXPECT_EQ(update.error(), "Downloaded viterbi_calibration.json failed verification.");
    // Compares the whole bundle, as an update that had replaced only some files would still be
    // wrong.
    EXPECT_EQ(files_under(bundle_dir()), before);
    EXPECT_TRUE(validate_bundle_at(bundle_dir(), true).has_value());
    for (const auto& event : events()) {
        EXPECT_NE(event.stage, "complete");
    }
}

TEST_F(DataProtectionInstall, TheControlSurfaceInstallsChecksAndRefusesTheRest) {
    // Nothing is installed yet, so the update action also serves as the first install.
    const auto update = harness_.call("control_managed_service",
                                      {{"serviceId", "data-protection"}, {"action", "update"}});
    ASSERT_TRUE(update.ok) << update.value.dump();
    EXPECT_EQ(update.value["service_id"], "data-protection");
    EXPECT_EQ(update.value["action"], "update");
    EXPECT_TRUE(update.value["provider_type"].is_null());
    EXPECT_EQ(update.value["message"], "Data Protection is ready.");
    EXPECT_EQ(update.value["service"]["install_state"], "installed");
    EXPECT_EQ(update.value["service"]["health_state"], "healthy");

    const auto check = harness_.call(
        "control_managed_service", {{"serviceId", "data-protection"}, {"action", "health_check"}});
    ASSERT_TRUE(check.ok) << check.value.dump();
    EXPECT_EQ(check.value["message"], "Data Protection is ready.");

    // Cancel is refused along with the others because no install is running; a later test sends it
    // during one and it is accepted.
    for (const char* action : {"start", "stop", "restart", "cancel"}) {
        const auto refused = harness_.call("control_managed_service",
                                           {{"serviceId", "data-protection"}, {"action", action}});
        ASSERT_FALSE(refused.ok) << action;
        EXPECT_EQ(refused.value, "Data Protection does not need to be started or stopped.");
    }
    const auto listed =
        harness_.call("get_managed_service_snapshot", {{"serviceId", "data-protection"}});
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.value["install_state"], "installed");
}

TEST_F(DataProtectionInstall, CompiledInConstantsAreUsedWithoutTheListing) {
    // Pins the entries computed from the served model. With them in place the empty blob id listed
    // next no longer matters, although the same listing is refused above when nothing is pinned.
    pin_assets(testing::privacy_model_entries(model_.path()));
    hub_.put(kRepo, "config.json",
             {.content = served_["config.json"], .in_lfs = false, .listed_oid = ""});
    ASSERT_TRUE(install().has_value());
    auto wrong = testing::privacy_model_entries(model_.path());
    // Has the length of a SHA-256 in hex but matches no served file. The error must name the file
    // of this entry, the calibration.
    wrong[3].sha256 = std::string(64, 'a');
    pin_assets(wrong);
    const auto refused = install();
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("viterbi_calibration.json"), std::string::npos)
        << refused.error();
}

TEST_F(DataProtectionInstall, FilesAreDownloadedAtTheRevisionTheyWereListedAt) {
    ASSERT_TRUE(install().has_value());
    std::vector<std::string> downloads;
    for (const auto& request : hub_.requests()) {
        // The hub also records requests other than downloads, such as the listing, so only the
        // resolve paths are kept.
        if (request.target.starts_with("/openai/privacy-filter/resolve/")) {
            downloads.push_back(request.target);
        }
    }
    ASSERT_EQ(downloads.size(), kAssetPaths.size());
    for (const std::string& target : downloads) {
        // The path holds the commit that was listed, not a branch name, so a change in the
        // repository between listing and download cannot mix two revisions.
        EXPECT_TRUE(target.starts_with("/openai/privacy-filter/resolve/" + hub_.sha() + "/"))
            << target;
    }
}

TEST_F(DataProtectionInstall, AStopDuringTheDownloadEndsTheInstallAndLeavesNothingStaged) {
    ASSERT_TRUE(install().has_value());
    const auto before = files_under(bundle_dir());
    // Slows the hub so that the download is still under way when the cancel arrives.
    hub_.pace(1024, std::chrono::milliseconds(20));
    // The first install has already sent bytes, so progress of the second shows only as a change
    // from this count.
    const std::size_t sent = hub_.body_bytes_sent();
    // The install blocks its caller, so it needs a thread of its own while this one sends the
    // cancel.
    auto running = std::async(std::launch::async, [this] { return install(); });
    // Waits until the second install has received some content. The check on the future ends the
    // loop if the install finishes early, which would otherwise spin forever.
    while (hub_.body_bytes_sent() == sent &&
           running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }

    const auto cancel = harness_.call("control_managed_service",
                                      {{"serviceId", "data-protection"}, {"action", "cancel"}});
    // Collected before the assertions, so the install has ended and its events are complete when
    // they are checked.
    const auto stopped = running.get();

    ASSERT_TRUE(cancel.ok) << cancel.value.dump();
    EXPECT_EQ(cancel.value["message"], "Model setup will stop.");
    // The earlier bundle stays usable throughout, so the service still counts as installed.
    EXPECT_EQ(cancel.value["service"]["install_state"], "installed");
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "Model setup stopped.");
    EXPECT_FALSE(fs::exists(staging_root_dir()));
    EXPECT_EQ(files_under(bundle_dir()), before);
    for (const auto& event : events()) {
        EXPECT_NE(event.stage, "complete");
    }

    // A stop asked for between installs is no stop of the next one.
    hub_.pace(0, std::chrono::milliseconds(0));
    const auto refused = harness_.call("control_managed_service",
                                       {{"serviceId", "data-protection"}, {"action", "cancel"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Data Protection does not need to be started or stopped.");
    // The refused cancel must leave no mark behind that would stop this install at its start.
    EXPECT_TRUE(install().has_value());
}

} // namespace
} // namespace tarn::policies::data_protection
