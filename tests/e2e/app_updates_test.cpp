// App updates from the title bar: the feed is a loopback server whose releases are signed with a
// key made for the test by `minisign`; the program runs from a link of its own, so installing an
// update replaces the link and not the built program.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "chat_app_test.hpp"
#include "fakes/fake_update_feed.hpp"
#include "scripted_tool_turns.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNewVersion = "0.13.0";
constexpr const char* kUpdateButton = "document.querySelector('button.main-header__update')";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the file only when its size matches: the program it replaces is large.
bool holds(const fs::path& path, const std::string& contents) {
    std::error_code unreadable;
    return fs::file_size(path, unreadable) == contents.size() && read_file(path) == contents;
}

// Which file a path names and when it last changed: an install renames a new file in, and a
// write in place changes the time.
struct FileStamp {
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileStamp of(const fs::path& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return {};
        }
        return {status.st_ino, status.st_size, status.st_mtim};
    }

    bool operator==(const FileStamp& other) const {
        return inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The built program under a name of its own: a hard link, or a copy across file systems. The
// folder sits beside the built program so that linking works and no test copies it.
fs::path program_in(const fs::path& folder) {
    const fs::path program = folder / "vesk-tarn";
    std::error_code linked;
    fs::create_hard_link(TARN_APP_BINARY, program, linked);
    if (linked) {
        fs::copy_file(TARN_APP_BINARY, program);
    }
    return program;
}

// A program that leaves "<its path>.ran" behind when it runs; long enough for several progress
// steps.
std::string release_file() {
    std::string file = "#!/bin/sh\necho ran > \"$0.ran\"\nexit 0\n#";
    file.resize(1'500'000, 'n');
    return file;
}

std::string js(std::string_view text) {
    return Json(text).dump();
}

class AppUpdatesTest : public ChatAppTest {
protected:
    void SetUp() override {
        feed_.publish(kNewVersion, release_, release_, key_);
        ChatAppTest::SetUp();
    }

    fs::path app_binary() const override { return program_; }

    void check_now_in_settings() {
        if (evaluate("return !document.querySelector('[aria-label=\"App updates\"]');") == true) {
            chat().click_in(".main-header", "Settings");
        }
        chat().click_in("[aria-label=\"App updates\"]", "Check now");
        chat().wait_for("[...document.querySelectorAll('[aria-label=\"App updates\"] button')]"
                        ".some((b) => b.innerText === 'Check now' && !b.disabled)");
    }

    void wait_for_status_line(std::string_view text) {
        chat().wait_for(
            fmt::format("document.querySelector('[aria-label=\"App updates\"] [role=status], "
                        "[aria-label=\"App updates\"] [role=alert]')?.innerText === {}",
                        js(text)));
    }

    const std::string release_ = release_file();
    testing::MinisignKey key_;
    testing::FakeUpdateFeed feed_;
    testing::TempDir folder_{"tarn-updates", fs::path(TARN_APP_BINARY).parent_path()};
    const fs::path program_ = program_in(folder_.path());
    const FileStamp installed_program_ = FileStamp::of(program_);
    testing::ScopedEnv overrides_{{"VESKTARN_UPDATE_FEED_URL", feed_.feed_url()},
                                  {"VESKTARN_UPDATE_PUBLIC_KEY", key_.public_key_setting()}};
};

TEST_F(AppUpdatesTest, ASignedNewerVersionIsOfferedDownloadedWithProgressAndInstalled) {
    chat().wait_for(fmt::format("{}?.innerText === 'Update 0.13.0 ready'", kUpdateButton));
    chat().click_in(".main-header", "Update 0.13.0 ready");

    chat().wait_for("(() => { const bar = document.querySelector('.main-header progress');"
                    " return bar && bar.value > 0 && bar.value < 100; })()");
    ASSERT_TRUE(testing::eventually([&] { return holds(program_, release_); }, 30s))
        << "the verified release takes the program's place";
    ASSERT_TRUE(
        testing::eventually([&] { return !app_log_entries("restart_requested").empty(); }, 30s));
    const auto started = app_log_entries("install_started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["context"]["contentLength"], release_.size());
    EXPECT_EQ(app_log_entries("install_finished").size(), 1u);
    EXPECT_EQ(app_log_entries("restart_requested")[0]["context"]["version"], kNewVersion);
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(program_.string() + ".ran"); }, 30s))
        << "the restart runs the installed program";
    // The release ends without reporting its start, so the program it replaced comes back and
    // runs again, told why.
    EXPECT_TRUE(testing::eventually(
        [&] { return FileStamp::of(program_) == installed_program_; }, 30s));
    EXPECT_FALSE(fs::exists(folder_ / ".vesk-tarn.previous"));
    const std::string told =
        "VESKTARN_UPDATE_START_FAILURE=The update did not start (it ended with code 0), so Vesk "
        "Tarn went back to the version you had.";
    EXPECT_TRUE(testing::eventually(
        [&] {
            for (const pid_t pid : session().processes()) {
                if (testing::process_executable(pid) == program_ &&
                    read_file(fmt::format("/proc/{}/environ", pid)).find(told) !=
                        std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        30s));
}

TEST_F(AppUpdatesTest, AReleaseWhoseSignatureDoesNotMatchIsRefusedAndNothingInstalled) {
    const testing::MinisignKey stranger;
    struct Case {
        const char* what;
        std::string signed_file;
        const testing::MinisignKey& key;
    };
    const Case cases[] = {{"signed with another key", release_, stranger},
                          {"a file other than the signed one", release_ + "tampered", key_}};
    std::size_t refusals = 0;
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.what);
        feed_.publish(kNewVersion, bad.signed_file, release_, bad.key);
        check_now_in_settings();
        chat().click_in(".main-header", "Update 0.13.0 ready");
        chat().wait_for("document.querySelector('.main-header [role=alert]')?.innerText === "
                        "\"Couldn't install the update. Try again.\"");
        wait_for_status_line("Couldn't install the update. Try again.");
        EXPECT_EQ(FileStamp::of(program_), installed_program_);
        ASSERT_TRUE(testing::eventually(
            [&] { return app_log_entries("install_failed").size() == refusals + 1; }, 10s));
        const std::string error =
            app_log_entries("install_failed")[refusals++]["context"]["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with("The update's signature is not valid: ")) << error;
    }
    EXPECT_TRUE(app_log_entries("restart_requested").empty());
}

TEST_F(AppUpdatesTest, AnOlderOrUnreadableFeedOffersNothingAndTheAppGoesOn) {
    chat().wait_for(fmt::format("{}?.innerText === 'Update 0.13.0 ready'", kUpdateButton));

    feed_.publish("0.12.0", release_, release_, key_);
    check_now_in_settings();
    wait_for_status_line("Vesk Tarn is up to date.");
    EXPECT_EQ(evaluate(fmt::format("return {} === null;", kUpdateButton)), true);

    feed_.answer_raw("<html>maintenance</html>");
    check_now_in_settings();
    wait_for_status_line("Couldn't check for updates. Try again.");
    EXPECT_EQ(evaluate(fmt::format("return {} === null;", kUpdateButton)), true);

    chat().click_in(".settings-view", "← Back to chat");
    provider().set_reply("fake-chat", text_reply("Still here."));
    chat().send_and_wait_for_answer("Are you there?", "Still here.");
    EXPECT_EQ(FileStamp::of(program_), installed_program_);
}

// The program an update replaced, run again because the update ended before it started.
class RestoredAfterUpdateTest : public ChatAppTest {
protected:
    static constexpr const char* kTold =
        "The update did not start (it ended with code 0), so Vesk Tarn went back to the version "
        "you had.";
    testing::ScopedEnv told_{{"VESKTARN_UPDATE_START_FAILURE", kTold}};
};

TEST_F(RestoredAfterUpdateTest, TheTitleBarSaysTheUpdateDidNotStart) {
    chat().wait_for(fmt::format(
        "document.querySelector('.main-header [role=alert]')?.innerText === {}", js(kTold)));
    provider().set_reply("fake-chat", text_reply("Still here."));
    chat().send_and_wait_for_answer("Are you there?", "Still here.");
}

} // namespace
} // namespace tarn::e2e
