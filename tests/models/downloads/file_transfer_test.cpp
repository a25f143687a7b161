/*
 * Runs download_file_resumable against a fake hub and checks what ends up in the partial file,
 * which requests the hub saw, which counts were reported and which error came back. A test seeds
 * the partial file and its validator where it needs them, puts a file on the hub, calls transfer()
 * and compares. transfer() blocks until the attempt ends, so tests that pause or cancel do it from
 * a second thread sharing the job's signals. Tests that need a nearly full disk mount a small
 * tmpfs and point `part` at it, which takes root.
 */
#include "models/downloads/file_transfer.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "models/downloads/transfer_fixture.hpp"
#include "support/files.hpp"

namespace tarn::models::downloads {
namespace {

using testing::DownloadFixture;
using testing::FakeHubFile;
using testing::HubDelivery;
using testing::numbered_bytes;

constexpr const char* kRepo = "acme/tiny";
// Compared whole by both tests that reach the disk reserve, so a change of wording in the
// downloader has to be repeated here.
constexpr const char* kDiskReserveRefusal =
    "The download stopped: the server stated no size for this file and the disk would have less "
    "than 256 MiB free.";

// `counts` holds the values given to the progress callback in the order they came, so tests can
// check both that they never fall and where they end.
struct Outcome {
    JobResult<std::uint64_t> result;
    std::vector<std::uint64_t> counts;
};

class FileTransferTest : public ::testing::Test {
protected:
    std::string url(const std::string& file = "model.gguf") const {
        return fixture.hub.url() + "/" + kRepo + "/resolve/main/" + file;
    }

    // Runs one attempt from whatever `part` holds now. The resume offset is read from disk at each
    // call, so calling this twice in a test makes the second call a resume from the length the
    // first one left. An empty `expected` means the caller knows no size.
    Outcome transfer(std::optional<std::uint64_t> expected,
                     std::shared_ptr<JobSignals> signals = std::make_shared<JobSignals>(),
                     std::uint64_t max_unsized = kMaxUnsizedFileBytes) {
        Outcome outcome;
        // The callback refers to `outcome` and to the fixture. That works because run() hands back
        // a result, so the download has ended before either goes away.
        ResumableDownload download{
            .url = url(),
            .part_path = part,
            .resume_offset = partial_length(part),
            .expected_size = expected,
            .max_unsized_bytes = max_unsized,
            .limits = {},
            .on_progress =
                [&](std::uint64_t count) {
                    std::lock_guard lock(mutex);
                    outcome.counts.push_back(count);
                    // Counts callbacks, not bytes. A second transfer leaves the old value standing
                    // until its own first callback sets it to 1.
                    counted = outcome.counts.size();
                },
        };
        download.limits.timeout = std::chrono::milliseconds(0);
        // Short enough to keep the stalled-body test quick, yet longer than the roughly 600 ms for
        // which the pause test holds a transfer.
        download.limits.stall_timeout = std::chrono::seconds(2);
        outcome.result = fixture.run(download_file_resumable(client, std::move(download), signals));
        return outcome;
    }

    DownloadFixture fixture;
    std::mutex mutex;
    // Atomic because steering threads poll it without the mutex while transfer() blocks the test's
    // own thread.
    std::atomic<std::size_t> counted{0};
    platform::http::Client client;
    // The validator's path is derived from this one. Tests that mount a disk must change it before
    // calling transfer(), which reads it for both the offset and the target.
    std::filesystem::path part = fixture.home / "models/acme/tiny/model.part";
};

TEST_F(FileTransferTest, AFreshTransferAsksForNoRangeAndCountsUpToTheFileLength) {
    const std::string content = numbered_bytes(300'000);
    fixture.hub.put(kRepo, "model.gguf", {.content = content, .etag = "\"v1\""});

    const auto outcome = transfer(content.size());

    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    EXPECT_EQ(*outcome.result, content.size());
    EXPECT_EQ(testing::read_file(part), content);
    ASSERT_EQ(fixture.hub.downloads().size(), 1u);
    // With no partial file the offset is 0, and the whole file is asked for without a Range
    // header.
    EXPECT_FALSE(fixture.hub.downloads()[0].header("Range"));
    ASSERT_FALSE(outcome.counts.empty());
    // The counts are running totals, not chunk sizes: they must never fall, and the last is the
    // full 300,000.
    EXPECT_TRUE(std::is_sorted(outcome.counts.begin(), outcome.counts.end()));
    EXPECT_EQ(outcome.counts.back(), content.size());
}

// What the partial file holds before the attempt, how the hub answers, and what must follow.
struct ResumeCase {
    const char* name;
    HubDelivery delivery;
    bool file_changed; // the hub's file is a new version since the partial was begun
    const char* range; // the Range header the hub must see
    bool continued;    // the 1,000 bytes already there are kept
};

// Inherits the whole fixture, so each case gets its own hub and its own partial file.
class ResumeTest : public FileTransferTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, TheFileEndsWholeAndOfOneVersion) {
    const auto& scenario = GetParam();
    // Both versions are equally long, so a file spliced from the two would pass a length check;
    // only comparing the content reveals it.
    const std::string old_version = numbered_bytes(60'000, 1);
    const std::string new_version = numbered_bytes(60'000, 2);
    testing::write_file(part, old_version.substr(0, 1000));
    // The validator stored beside the partial file says which version its 1,000 bytes came from.
    // The inner quotes belong to the ETag and must be kept.
    testing::write_file(validator_path(part), "\"v1\"");
    fixture.hub.put(kRepo, "model.gguf",
                    {.content = scenario.file_changed ? new_version : old_version,
                     .etag = scenario.file_changed ? "\"v2\"" : "\"v1\"",
                     .delivery = scenario.delivery});

    const auto outcome = transfer(std::nullopt);

    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    EXPECT_EQ(testing::read_file(part), scenario.file_changed ? new_version : old_version);
    ASSERT_EQ(fixture.hub.downloads().size(), 1u);
    // The range is asked for in all three cases, because the client cannot know beforehand that
    // the file changed. The hub's answer decides between appending and starting over.
    EXPECT_EQ(fixture.hub.downloads()[0].header("Range").value_or(""), scenario.range);
    // Only the missing bytes travel when the partial file is continued.
    EXPECT_EQ(fixture.hub.body_bytes_sent(), old_version.size() - (scenario.continued ? 1000 : 0));
    // Progress includes the bytes kept from before: the continued case also ends at 60,000, though
    // only 59,000 travel.
    EXPECT_EQ(outcome.counts.back(), old_version.size());
    // After a restart the stored validator must name the new version, or the next resume would
    // offer new bytes under the old ETag.
    EXPECT_EQ(testing::read_file(validator_path(part)),
              scenario.file_changed ? "\"v2\"" : "\"v1\"");
}

// In "range_ignored" the file is unchanged but arrives whole, so the old 1,000 bytes must be
// dropped; appending would give 61,000. The names become part of the test names, where gtest
// accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeTest,
    ::testing::Values(ResumeCase{"continued", HubDelivery::Normal, false, "bytes=1000-", true},
                      ResumeCase{"range_ignored", HubDelivery::IgnoreRange, false, "bytes=1000-",
                                 false},
                      ResumeCase{"file_changed", HubDelivery::Normal, true, "bytes=1000-", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A range answered from another version of the file (its validator not the partial file's) is
// not appended: the file is fetched whole once more.
TEST_F(FileTransferTest, ARangeOfAnotherVersionIsNotAppended) {
    const std::string old_version = numbered_bytes(60'000, 1);
    const std::string new_version = numbered_bytes(60'000, 2);
    testing::write_file(part, old_version.substr(0, 1000));
    testing::write_file(validator_path(part), "\"v1\"");
    // The hub serves the range although If-Range names another version, so the client has to
    // compare the validators itself.
    fixture.hub.put(
        kRepo, "model.gguf",
        {.content = new_version, .etag = "\"v2\"", .delivery = HubDelivery::IgnoreIfRange});

    const auto outcome = transfer(std::nullopt);

    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    EXPECT_EQ(testing::read_file(part), new_version);
    // The first answer reveals the mismatch; the second request carries no Range, so all bytes
    // come from the new version.
    ASSERT_EQ(fixture.hub.downloads().size(), 2u);
    EXPECT_EQ(fixture.hub.downloads()[0].header("Range").value_or(""), "bytes=1000-");
    EXPECT_EQ(fixture.hub.downloads()[0].header("If-Range").value_or(""), "\"v1\"");
    EXPECT_FALSE(fixture.hub.downloads()[1].header("Range"));
    EXPECT_EQ(testing::read_file(validator_path(part)), "\"v2\"");
}

TEST_F(FileTransferTest, APartialFileAsLongAsExpectedIsDoneWithoutARequest) {
    testing::write_file(part, numbered_bytes(5000));

    const auto outcome = transfer(5000);

    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(*outcome.result, 5000u);
    // The full count is still reported once, so a listener sees the file complete even though
    // nothing was fetched.
    EXPECT_EQ(outcome.counts, std::vector<std::uint64_t>{5000});
    EXPECT_TRUE(fixture.hub.requests().empty());
}

TEST_F(FileTransferTest, APartialFileLongerThanExpectedIsFetchedAfresh) {
    const std::string content = numbered_bytes(4000);
    // 6,000 bytes cannot be the beginning of a 4,000-byte file, so there is nothing to resume. The
    // old file must also be cut short, or 2,000 stale bytes would remain at its end.
    testing::write_file(part, numbered_bytes(6000, 9));
    fixture.hub.put(kRepo, "model.gguf", {.content = content});

    const auto outcome = transfer(content.size());

    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(testing::read_file(part), content);
    ASSERT_EQ(fixture.hub.downloads().size(), 1u);
    EXPECT_FALSE(fixture.hub.downloads()[0].header("Range"));
}

TEST_F(FileTransferTest, AnErrorStatusFailsWithTheStatusAndKeepsThePartialFile) {
    testing::write_file(part, "kept");
    fixture.hub.put(kRepo, "model.gguf", {.content = "x", .status = 503});

    const auto outcome = transfer(std::nullopt);

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message,
              "Download failed (503 Service Unavailable): " + url());
    // The status must be judged before the partial file is truncated or written, or an outage
    // would cost the bytes already fetched.
    EXPECT_EQ(testing::read_file(part), "kept");
}

TEST_F(FileTransferTest, AMissingFileFailsWithNotFound) {
    // Another file is put into the same repository, so what is missing is the file and not the
    // repository.
    fixture.hub.put(kRepo, "other.gguf", {.content = "x"});

    const auto outcome = transfer(std::nullopt);

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message, "Download failed (404 Not Found): " + url());
}

TEST_F(FileTransferTest, ACutConnectionFailsAndTheNextAttemptFinishesTheSameBytes) {
    const std::string content = numbered_bytes(400'000);
    fixture.hub.put(kRepo, "model.gguf",
                    {.content = content, .etag = "\"v1\"", .delivery = HubDelivery::Truncated});

    const auto cut = transfer(content.size());
    ASSERT_FALSE(cut.result);
    EXPECT_TRUE(cut.result.error().message.starts_with("Stream error: "))
        << cut.result.error().message;
    // More than 0 shows that the received bytes survived the failure; less than the whole shows
    // that the cut really fell inside the body.
    const auto kept = partial_length(part);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, content.size());

    // The same content and ETag, now delivered in full, so the stored validator still matches and
    // the second attempt may continue.
    fixture.hub.put(kRepo, "model.gguf", {.content = content, .etag = "\"v1\""});
    const auto resumed = transfer(content.size());
    ASSERT_TRUE(resumed.result) << resumed.result.error().message;
    EXPECT_EQ(testing::read_file(part), content);
    // The hub's log holds both attempts; the last entry is the resumed one.
    EXPECT_EQ(fixture.hub.downloads().back().header("Range").value_or(""),
              fmt::format("bytes={}-", kept));
}

TEST_F(FileTransferTest, BytesPastTheAnnouncedLengthAreNotWritten) {
    const std::string content = numbered_bytes(50'000);
    fixture.hub.put(kRepo, "model.gguf", {.content = content, .delivery = HubDelivery::Overlong});

    const auto outcome = transfer(std::nullopt);

    // This succeeds because the announced length was met and the surplus is merely left out. The
    // next test exceeds the caller's own expected size, which is an error.
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    EXPECT_EQ(testing::read_file(part), content);
}

TEST_F(FileTransferTest, MoreBytesThanExpectedFailTheTransfer) {
    fixture.hub.put(kRepo, "model.gguf", {.content = numbered_bytes(9000)});

    const auto outcome = transfer(4000);

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message,
              "Stream error: the server sent more than the expected 4000 bytes");
    // The excess must be noticed before it is written: the partial file never grows past the
    // expected 4,000 bytes.
    EXPECT_LE(partial_length(part), 4000u);
}

// The size the caller expects, else the one the server states, must be met exactly; a file of no
// stated size at all is taken only up to the bound.
TEST_F(FileTransferTest, AFileEndsAtItsSizeOrFailsAndOneOfNoSizeIsBounded) {
    struct Case {
        const char* name;
        HubDelivery delivery;
        std::size_t served;
        std::optional<std::uint64_t> expected;
        std::string error; // empty: the transfer succeeds
    };
    // The 4,000-byte bound applies only when neither side gives a size. 5,000 unsized bytes fail
    // without an expected size but pass when 5,000 are expected or the server states them; exactly
    // 4,000 is still within the bound.
    const std::vector<Case> cases = {
        {"short of the expected size", HubDelivery::Normal, 10, 1000,
         "Stream error: the server sent 10 of the expected 1000 bytes"},
        {"no size and past the bound", HubDelivery::Unsized, 5000, std::nullopt,
         "Stream error: the server stated no size and sent more than 4000 bytes"},
        {"no size and within the bound", HubDelivery::Unsized, 4000, std::nullopt, ""},
        {"unsized but expected", HubDelivery::Unsized, 5000, 5000, ""},
        {"stated by the server", HubDelivery::Normal, 5000, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. Without this, the 10 bytes left by the first case would
        // turn the second into a resume.
        std::filesystem::remove(part);
        fixture.hub.put(kRepo, "model.gguf",
                        {.content = numbered_bytes(c.served), .delivery = c.delivery});
        const auto outcome = transfer(c.expected, std::make_shared<JobSignals>(), 4000);
        if (c.error.empty()) {
            ASSERT_TRUE(outcome.result) << outcome.result.error().message;
            EXPECT_EQ(*outcome.result, c.served);
        } else {
            ASSERT_FALSE(outcome.result);
            EXPECT_EQ(outcome.result.error().message, c.error);
        }
        EXPECT_LE(partial_length(part), std::max<std::uint64_t>(c.served, 4000));
    }
}

TEST_F(FileTransferTest, AStalledBodyFailsAfterTheStallLimitWithWhatCameKept) {
    const std::string content = numbered_bytes(100'000);
    fixture.hub.put(kRepo, "model.gguf", {.content = content, .delivery = HubDelivery::Stalled});

    const auto outcome = transfer(content.size());

    ASSERT_FALSE(outcome.result);
    EXPECT_TRUE(outcome.result.error().message.starts_with("Stream error: "))
        << outcome.result.error().message;
    // The hub stops halfway, so exactly the first 50,000 bytes must be on disk, ready for a later
    // resume.
    EXPECT_EQ(testing::read_file(part), content.substr(0, content.size() / 2));
}

TEST_F(FileTransferTest, AFullDiskFailsTheWriteWithTheSystemsText) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const auto mount_point = fixture.home / "small-disk";
    std::filesystem::create_directories(mount_point);
    ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k"), 0);
    part = mount_point / "model.part";
    // 512 KiB cannot fit on the 64 KiB disk. This delivery states its size, so the reserve for
    // unsized files does not step in and the write itself runs into the full disk.
    fixture.hub.put(kRepo, "model.gguf", {.content = numbered_bytes(512 * 1024)});

    const auto outcome = transfer(std::nullopt);

    ::umount2(mount_point.c_str(), MNT_DETACH);
    // Checked only after the unmount: a failing ASSERT leaves the test at once and would otherwise
    // leave the disk mounted inside the fixture's home.
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message, "Write failed: No space left on device");
}

// A file of no stated size never fills the disk: it stops where 256 MiB would be left.
TEST_F(FileTransferTest, AFileOfNoStatedSizeLeavesTheDiskItsReserve) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const auto mount_point = fixture.home / "small-disk";
    std::filesystem::create_directories(mount_point);
    // 256 MiB and 64 KiB, taken from memory only as it is written.
    ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=262208k"), 0);
    part = mount_point / "model.part";
    fixture.hub.put(kRepo, "model.gguf",
                    {.content = numbered_bytes(512 * 1024), .delivery = HubDelivery::Unsized});

    const auto outcome = transfer(std::nullopt);

    // Must be read before the unmount, since the file disappears with its disk.
    const auto written = partial_length(part);
    ::umount2(mount_point.c_str(), MNT_DETACH);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message, kDiskReserveRefusal);
    // Only 64 KiB lie above the reserve, so at most 65,536 of the 524,288 bytes may have been
    // written.
    EXPECT_LE(written, 65536u);
}

// The reserve holds when another program fills the disk during the transfer.
TEST_F(FileTransferTest, AFileOfNoStatedSizeStopsWhenTheDiskFillsMeanwhile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const auto mount_point = fixture.home / "small-disk";
    std::filesystem::create_directories(mount_point);
    // 256 MiB and 1 MiB, taken from memory only as it is written.
    ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=263168k"), 0);
    part = mount_point / "model.part";
    const std::string content = numbered_bytes(512 * 1024);
    fixture.hub.put(kRepo, "model.gguf", {.content = content, .delivery = HubDelivery::Unsized});
    // Slows the body down so that the other thread can act while the transfer is still under way.
    fixture.hub.pace(16 * 1024, std::chrono::milliseconds(20));
    auto signals = std::make_shared<JobSignals>();

    std::thread filler([&] {
        // Waits for the first progress report, so the transfer has begun with enough free space
        // before the disk shrinks.
        while (counted == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Paused during the fill so that the two writers hardly overlap. Of the 1,024 KiB above
        // the reserve 900 are taken, leaving at most 124 KiB for a file of 512 KiB.
        signals->pause();
        testing::write_file(mount_point / "other-program.bin", std::string(900 * 1024, 'x'));
        signals->resume();
    });
    const auto outcome = transfer(std::nullopt, signals);
    // The thread uses locals by reference and must be joined before they go; destroying a joinable
    // std::thread ends the program.
    filler.join();

    // Measured while still mounted; afterwards the same path would report the disk underneath.
    const auto free_after = std::filesystem::space(mount_point).available;
    const auto written = partial_length(part);
    ::umount2(mount_point.c_str(), MNT_DETACH);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().message, kDiskReserveRefusal);
    EXPECT_LT(written, content.size());
    EXPECT_GE(free_after, std::uint64_t{256} << 20);
}

TEST_F(FileTransferTest, APauseHoldsTheTransferUntilResumedAndTheFileEndsWhole) {
    const std::string content = numbered_bytes(256 * 1024);
    fixture.hub.put(kRepo, "model.gguf", {.content = content});
    fixture.hub.pace(16 * 1024, std::chrono::milliseconds(20));
    auto signals = std::make_shared<JobSignals>();
    std::size_t at_pause = 0;
    std::size_t before_resume = 0;

    std::thread steer([&] {
        while (counted == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        signals->pause();
        // One chunk may already be past the pause check.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        at_pause = counted;
        // Many paced chunks would fit into this half second, so a transfer that ignored the pause
        // would raise the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        before_resume = counted;
        signals->resume();
    });
    const auto outcome = transfer(content.size(), signals);
    // The join also makes the two plain counters, written by the other thread, ready to be read
    // here.
    steer.join();

    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    EXPECT_EQ(testing::read_file(part), content);
    // Nothing was written while paused.
    EXPECT_EQ(before_resume, at_pause);
    // Further callbacks after the resume prove that the pause fell inside the transfer and not
    // after its end.
    EXPECT_LT(at_pause, counted.load());
}

TEST_F(FileTransferTest, ACancelDuringAPauseEndsCanceledAndKeepsWhatWasWritten) {
    const std::string content = numbered_bytes(256 * 1024);
    fixture.hub.put(kRepo, "model.gguf", {.content = content});
    fixture.hub.pace(16 * 1024, std::chrono::milliseconds(20));
    auto signals = std::make_shared<JobSignals>();

    std::thread steer([&] {
        // Waits until the hub has sent 32 KiB, an eighth of the file, so the cancel meets a
        // transfer in progress.
        while (fixture.hub.body_bytes_sent() < 32 * 1024) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        signals->pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // No resume comes first: the cancel alone must wake the paused transfer, or transfer()
        // would not return.
        signals->cancel();
    });
    const auto outcome = transfer(content.size(), signals);
    steer.join();

    ASSERT_FALSE(outcome.result);
    // Cancellation has its own kind, so callers can tell it from a failure without reading the
    // message.
    EXPECT_EQ(outcome.result.error().kind, JobError::Kind::Canceled);
    const std::string kept = testing::read_file(part);
    EXPECT_LT(kept.size(), content.size());
    // Whatever was written must be an exact beginning of the file, or a later attempt could not
    // continue from it.
    EXPECT_EQ(kept, content.substr(0, kept.size()));
}

} // namespace
} // namespace tarn::models::downloads
