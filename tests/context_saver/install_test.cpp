/*
 * Runs whole installs through the manager against the fake release server and checks the returned
 * status, the progress events, the files on disk and the requests made. One group covers
 * successful installs and the up-to-date case; another starts from a hand-installed 1.0.0 and
 * checks that refused downloads or failed lookups leave it in place. The last test runs the
 * installer in a child process, through a scenario registered in this same binary, and kills it
 * during a download.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "context_saver/fixture.hpp"
#include "context_saver/stand_in_rtk.hpp"
#include "jobs/instant.hpp"
#include "jobs/scheduler/rfc3339.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scenario_child.hpp"

namespace tarn::testing {
namespace {

using namespace std::chrono_literals;
using Kind = ArchiveEntry::Kind;

using ContextSaverInstallTest = ContextSaverTest;

// Names of the entries directly in `folder`.
std::vector<std::string> entries_of(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, and the callers compare with literal lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ContextSaverInstallTest, InstallsTheLatestReleaseWithProgressAndAnswersTheStatus) {
    publish("v1.4.0", release_archive("1.4.0"));

    auto status = install();

    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(json::write(*status).dump(),
              R"({"supported":true,"installed":true,"installed_version":"1.4.0",)"
              R"("latest_version":"1.4.0","update_available":false,"stats":null,"error":null})");
    // The checks below index two events from the front, one checksum event, and three from the
    // back, so fewer than six would make them overlap or run out of range.
    ASSERT_GE(events_.size(), 6u);
    EXPECT_EQ(json::write(events_[0]).dump(),
              R"({"stage":"checking","progress":0.05,"message":"Getting things ready…"})");
    EXPECT_EQ(json::write(events_[1]).dump(),
              R"({"stage":"download","progress":0.12,"message":"Setting this up…"})");
    EXPECT_EQ(events_[2].message.rfind("Checking everything… ", 0), 0u);
    // Counted from the end because the number of download events before it isn't fixed. The last
    // three are the finished download, extract and ready.
    const auto& archive_done = events_[events_.size() - 3];
    EXPECT_EQ(archive_done.message, "Setting this up… 100%");
    // Downloading spans 0.12 to 0.72 of the overall progress, so 100% of the archive lands exactly
    // on 0.72.
    EXPECT_DOUBLE_EQ(archive_done.progress, 0.72);
    EXPECT_EQ(json::write(events_[events_.size() - 2]).dump(),
              R"({"stage":"extract","progress":0.78,"message":"Almost there…"})");
    EXPECT_EQ(json::write(events_.back()).dump(),
              R"({"stage":"ready","progress":1.0,"message":"Ready."})");

    EXPECT_EQ(read_file(binary()), stand_in_rtk_script("1.4.0"));
    struct stat info {};
    ASSERT_EQ(::stat(binary().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    const std::string metadata = read_file(dir() / "metadata.json");
    // Fractional seconds are optional, but the zone has to be written as +00:00; a trailing Z
    // would not match.
    EXPECT_TRUE(std::regex_match(
        metadata,
        std::regex("\\{\n  \"version\": \"1\\.4\\.0\",\n  \"asset_name\": "
                   "\"rtk-x86_64-unknown-linux-musl\\.tar\\.gz\",\n  \"installed_at\": "
                   "\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?\\+00:00\"\n\\}")))
        << metadata;
    // The exact listing also shows that a successful install leaves no downloaded archive and no
    // extract folder behind.
    EXPECT_EQ(entries_of(dir()), (std::vector<std::string>{"metadata.json", "rtk", "totals.json"}));

    const auto requests = releases_.requests();
    // One request each for the release lookup, the checksum list and the archive.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/repos/rtk-ai/rtk/releases/latest");
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), "VeskTarn/ContextSaver");
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

// Sets TZ for the scope and makes the C library read it, restoring both afterwards.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        // The C library keeps its own copy of the zone, so tzset has to follow the change of TZ
        // before local times are affected.
        env_.emplace(ScopedEnv::Changes{{"TZ", zone}});
        ::tzset();
    }
    ~LocalZone() {
        // Resetting by hand restores TZ before tzset reads it. Left to the member's own
        // destructor, the restore would come after this body, and the C library would keep the
        // test's zone.
        env_.reset();
        ::tzset();
    }

private:
    std::optional<ScopedEnv> env_;
};

TEST_F(ContextSaverInstallTest, TheInstallTimeIsWrittenInUtcWhateverTheLocalZone) {
    // POSIX zone strings count westwards, so XST-14 is 14 hours ahead of UTC and YST+11 is 11
    // hours behind. Local time written with a +00:00 suffix would miss the window below by that
    // many hours, in either direction.
    for (const char* zone : {"XST-14", "YST+11"}) {
        SCOPED_TRACE(zone);
        LocalZone local(zone);
        // The second pass would otherwise find 1.4.0 already installed and finish without writing
        // a new time.
        std::filesystem::remove(dir() / "metadata.json");
        publish("v1.4.0", release_archive("1.4.0"));
        const auto before = std::chrono::system_clock::now();

        ASSERT_TRUE(install());

        const auto after = std::chrono::system_clock::now();
        auto metadata = context_saver::read_record<context_saver::InstalledContextSaverMetadata>(
            read_file(dir() / "metadata.json"));
        ASSERT_TRUE(metadata) << metadata.error();
        ASSERT_TRUE(jobs::scheduler::read_rfc3339(metadata->installed_at))
            << metadata->installed_at;
        const auto installed_at = jobs::testing::instant(metadata->installed_at.c_str());
        EXPECT_TRUE(metadata->installed_at.ends_with("+00:00")) << metadata->installed_at;
        // The written time may lack fractions of a second. With a start at 12:00:00.7 and a stamp
        // of 12:00:00, comparing without the floor would fail.
        EXPECT_GE(installed_at, std::chrono::floor<std::chrono::seconds>(before))
            << metadata->installed_at;
        EXPECT_LE(installed_at, after) << metadata->installed_at;
    }
}

TEST_F(ContextSaverInstallTest, AnUpToDateInstallDownloadsNothing) {
    publish("v1.4.0", release_archive("1.4.0"));
    ASSERT_TRUE(install());
    const auto metadata = read_file(dir() / "metadata.json");

    auto again = install();

    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(stages(), (std::vector<std::string>{"checking", "ready"}));
    // Three requests from the first install plus a single release lookup from the second; neither
    // the checksum list nor the archive is fetched again.
    EXPECT_EQ(releases_.requests().size(), 4u);
    // Unchanged bytes mean that installed_at keeps the time of the real install.
    EXPECT_EQ(read_file(dir() / "metadata.json"), metadata);
    EXPECT_EQ(again->latest_version, again->installed_version);
    EXPECT_FALSE(again->update_available);
}

TEST_F(ContextSaverInstallTest, AnArchiveWithoutLengthPassesItsStatedSizeWithoutPassingTheRange) {
    const std::string archive = release_archive("2.0.0");
    // The release states a size of 10 bytes for the archive, far below the real one, and chunked
    // delivery sends no length that could correct it.
    releases_.publish("v2.0.0", {{"checksums.txt", checksums_for(archive), AssetDelivery::Chunked},
                                 {kPlatformAsset, archive, AssetDelivery::Chunked, 10}});

    ASSERT_TRUE(install());

    const auto& last_download = events_[events_.size() - 3];
    EXPECT_DOUBLE_EQ(last_download.progress, 0.72);
    // The percentage is measured against the stated 10 bytes and isn't capped: an archive of 400
    // bytes would end at 400 * 100 / 10 = 4000%. The progress value is capped, at 0.72.
    EXPECT_EQ(last_download.message,
              "Setting this up… " + std::to_string(archive.size() * 10) + "%");
    // The checksum list, chunked as well, reports 0% and leaves the progress at the start of the
    // download range.
    EXPECT_EQ(events_[2].message, "Checking everything… 0%");
    EXPECT_DOUBLE_EQ(events_[2].progress, 0.12);
}

// Takes the checksum text separately from the archive, so a test can publish a pair that doesn't
// match.
class ContextSaverRefusalTest : public ContextSaverTest {
protected:
    void publish_with(const std::string& archive, const std::string& checksums,
                      AssetDelivery delivery = AssetDelivery::Whole) {
        releases_.publish("v2.0.0",
                          {{"checksums.txt", checksums}, {kPlatformAsset, archive, delivery}});
    }

    // The program and one empty file more than the installer's entry limit allows.
    std::string entry_flood() const {
        std::vector<ArchiveEntry> entries{{"rtk", Kind::File, "x", "", 0755}};
        for (int i = 0; i < 10'000; ++i) {
            entries.push_back({"empty-" + std::to_string(i), Kind::File});
        }
        return archive_of(entries);
    }
};

TEST_F(ContextSaverRefusalTest, RefusedDownloadsLeaveTheInstalledProgramAsItWas) {
    const std::string good = release_archive("2.0.0");
    const auto outside = home_ / "escaped";
    struct Case {
        const char* label;
        std::string archive;
        std::string checksums; // empty: the archive's own
        AssetDelivery delivery = AssetDelivery::Whole;
        // Compared as a prefix, since some messages go on with details from the system or a
        // library.
        std::string error;
    };
    // Cases with an empty checksum field get the archive's true digest, so they pass verification
    // and fail at the later step they are meant for. The truncated download has the digest of the
    // whole archive. In the bomb, 64 << 20 is 64 MiB of zeros; deflate shrinks these by about 1000
    // to 1, to some 65 KB, far past the allowed factor of 100. It also holds a proper rtk, so the
    // missing-program error can't be the cause.
    const std::vector<Case> cases{
        {"wrong digest", good, checksums_for("other bytes"), AssetDelivery::Whole,
         "Context Saver download failed checksum verification."},
        {"list without the asset", good, "abc  other.tar.gz\n", AssetDelivery::Whole,
         "No checksum entry found for rtk-x86_64-unknown-linux-musl.tar.gz."},
        {"truncated download", good, "", AssetDelivery::Truncated,
         "Context Saver download failed: "},
        {"parent entry",
         archive_of({{"../escaped", Kind::File, "x"}, {"rtk", Kind::File, "x", "", 0755}}), "",
         AssetDelivery::Whole, "Failed to extract tar.gz archive: ../escaped: entry leaves"},
        {"absolute entry",
         archive_of({{outside.string(), Kind::File, "x"}, {"rtk", Kind::File, "x", "", 0755}}), "",
         AssetDelivery::Whole, "Failed to extract tar.gz archive: "},
        {"symlink out", archive_of({{"rtk", Kind::Symlink, "", outside.string()}}), "",
         AssetDelivery::Whole,
         "Failed to extract tar.gz archive: rtk: link target leaves the destination"},
        {"no program", archive_of({{"bin/other", Kind::File, "x", "", 0755}}), "",
         AssetDelivery::Whole, "Could not find rtk in the downloaded Context Saver package."},
        {"not an archive", "plain bytes", "", AssetDelivery::Whole,
         "Failed to open tar.gz archive: "},
        {"compressible bomb",
         archive_of({{"rtk", Kind::File, stand_in_rtk_script("2.0.0"), "", 0755},
                     {"zeros", Kind::File, std::string(64 << 20, '\0')}}),
         "", AssetDelivery::Whole,
         "Failed to extract tar.gz archive: zeros: archive unpacks to more than 100 times its size"},
        {"entry flood", entry_flood(), "", AssetDelivery::Whole,
         "Failed to extract tar.gz archive: archive holds more than 10000 entries"},
    };
    // Installed once, before the loop: as each case has to leave 1.0.0 untouched, it also serves
    // as the start of the next one.
    install_by_hand("1.0.0");
    const std::string old_metadata = read_file(dir() / "metadata.json");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        publish_with(test.archive,
                     test.checksums.empty() ? checksums_for(test.archive) : test.checksums,
                     test.delivery);

        auto status = install();

        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().rfind(test.error, 0), 0u) << status.error();
        EXPECT_EQ(read_file(binary()), stand_in_rtk_script("1.0.0"));
        EXPECT_EQ(read_file(dir() / "metadata.json"), old_metadata);
        // The absolute entry and the link target both name home_/escaped, so a file written there
        // would appear in this listing.
        EXPECT_EQ(entries_of(home_.path()), (std::vector<std::string>{".vesktarn"}));
        EXPECT_EQ(entries_of(home_ / ".vesktarn"), (std::vector<std::string>{"context-saver"}));
        // Cases refused earlier, such as the wrong digest, may never create the folder, and
        // is_empty throws on a path that doesn't exist.
        if (test.error.starts_with("Failed to extract")) {
            EXPECT_TRUE(std::filesystem::is_empty(dir() / "extract"));
        }
        EXPECT_TRUE(manager_.get_status(false).installed);
    }
}

TEST_F(ContextSaverRefusalTest, AFailedLookupFailsOnlyWhileNothingIsInstalled) {
    const std::string archive = release_archive("2.0.0");
    struct Case {
        const char* label;
        // Called inside the loop, so each case sets the server's answer just before its own two
        // installs.
        std::function<void()> serve;
        std::string error;
    };
    const std::vector<Case> cases{
        {"404", [&] { releases_.fail_with(404); },
         "Failed to check Context Saver releases: HTTP status 404 Not Found"},
        {"bad json", [&] { releases_.answer_raw(R"({"tag_name":"v1"})"); },
         "Failed to parse Context Saver release metadata: missing field `assets`"},
        {"no platform asset",
         [&] {
             releases_.publish("v2", {{"checksums.txt", "x"}, {"rtk-aarch64.tar.gz", "x"}});
         },
         "The latest Context Saver release doesn't include a version for this device yet."},
        {"slow", [&] { releases_.stall(); }, "Failed to check Context Saver releases: "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // The previous case ended with a hand-installed program, which would turn the refusal
        // expected next into a success.
        std::filesystem::remove_all(dir());
        test.serve();

        auto refused = install();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().rfind(test.error, 0), 0u) << refused.error();
        // The lookup failed before any download began, so no later stage is reported.
        EXPECT_EQ(stages(), (std::vector<std::string>{"checking"}));
        EXPECT_FALSE(std::filesystem::exists(binary()));

        // The server still gives the same failing answer; the installed program is the only
        // difference between the two calls.
        install_by_hand("1.0.0");
        auto kept = install();
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_TRUE(kept->installed);
        EXPECT_EQ(kept->installed_version, "1.0.0");
        // With a program in place the call succeeds, and the lookup failure moves into the
        // status's error field, behind this reassurance. For the 404 case the text goes on with
        // "Failed to check Context Saver releases: HTTP status 404".
        const std::string kept_prefix =
            "Couldn't reach the latest version right now. What's already set up will keep "
            "working. " +
            test.error;
        ASSERT_TRUE(kept->error);
        EXPECT_EQ(kept->error->rfind(kept_prefix, 0), 0u) << *kept->error;
    }
}

// A namespace-scope constant is initialised when the binary starts, so the child, which runs this
// same binary, has the scenario registered too.
const bool kInstallScenario = register_scenario("context-saver-install", [] {
    // The parent has to set the variable: getenv returns null without it, and a path can't be
    // built from null.
    context_saver::ContextSaverManager manager(
        context_saver::ContextSaverSettings{std::getenv("CONTEXT_SAVER_TEST_DIR")});
    auto installed = manager.install_or_update([](const context_saver::ContextSaverProgress&) {});
    return installed ? 0 : 1;
});

TEST_F(ContextSaverInstallTest, KillingTheInstallerHalfWayLeavesTheOldProgramWorking) {
    install_by_hand("1.0.0");
    const std::string old_metadata = read_file(dir() / "metadata.json");
    // A stalled delivery holds the child in the middle of the archive, which gives the kill a
    // predictable moment.
    publish("v2.0.0", release_archive("2.0.0"), AssetDelivery::Stalled);
    // Starts from this process's environment because the child needs the fixture's API address to
    // reach the fake server.
    auto environment = current_environment();
    environment["TARN_TEST_SCENARIO"] = "context-saver-install";
    environment["CONTEXT_SAVER_TEST_DIR"] = dir().string();
    // /proc/self/exe names the running test binary on Linux, wherever it was built.
    auto child = ChildProcess::spawn(
        {.argv = {"/proc/self/exe"}, .environment = environment, .log_file = std::nullopt});
    ASSERT_TRUE(child) << child.error();
    // Waits up to 1000 * 10 ms, about 10 seconds. A kill before the download started would prove
    // nothing about an interrupted install.
    for (int waited = 0; !releases_.stalled_download_started() && waited < 1000; ++waited) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(releases_.stalled_download_started());

    ::kill(child->pid(), SIGKILL);
    // SIGKILL can't be caught, so the child gets no chance to clean up. Death by signal 9 is
    // reported as 128 + 9 = 137.
    EXPECT_EQ(child->wait_for_exit(10s), 128 + SIGKILL);

    EXPECT_EQ(read_file(dir() / "metadata.json"), old_metadata);
    // Running the program shows that it still starts, which comparing its bytes alone would not.
    platform::process::HostCommand gain{
        binary().string(), {"gain", "--format", "json"}, platform::process::Streams::Capture};
    auto ran = platform::process::run_program(gain);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran->success());
    EXPECT_EQ(read_file(binary()), stand_in_rtk_script("1.0.0"));
}

} // namespace
} // namespace tarn::testing
