/*
 * Runs the updater end to end against a loopback HTTP server and a throwaway program file in a
 * temporary folder. UpdateFeed serves a manifest and a release file; the updater checks the feed,
 * downloads and verifies the file, and then installs it over the program. UpdaterTest drives the
 * Updater class directly, while UpdaterPluginTest sends the same steps as plugin commands and
 * waits for their replies. Failing cases compare the error text and in most places also look at
 * the disk, since a refused update must leave the old program untouched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "app/context.hpp"
#include "fakes/http_server.hpp"
#include "platform/extensions/update_install.hpp"
#include "platform/extensions/update_start.hpp"
#include "platform/extensions/updater.hpp"
#include "platform/extensions/updates.hpp"
#include "platform/shell/access_control.hpp"
#include "support/deep_json.hpp"
#include "support/memory_limit.hpp"
#include "support/minisign_signer.hpp"
#include "support/streamed_reply.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::extensions {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequestSeen;
using testing::MinisignSigner;

namespace fs = std::filesystem;

constexpr const char* kOldProgram = "#!/bin/sh\necho old\n";

// A file that cannot be opened reads as an empty string, so a missing program shows up as a
// content mismatch in the comparison that follows.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view contents, fs::perms mode) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode is set. A mode without write permission therefore cannot get in the way of the
    // write.
    std::ofstream(path, std::ios::binary) << contents;
    fs::permissions(path, mode);
}

std::string release_file() {
    std::string file = "#!/bin/sh\necho new\n";
    // The script takes 19 bytes and the rest is filled with the letter n, so a test can alter a
    // byte past the script without changing the length.
    file.resize(1'500'000, 'n'); // several progress steps
    return file;
}

// An update feed on loopback: the manifest names a release file that the server serves. The
// served file can differ from the one the manifest's signature was made for.
class UpdateFeed {
public:
    UpdateFeed() {
        server_.route("/app/latest/update.json", [this](const HttpRequestSeen&, HttpReply& reply) {
            // Requests are answered while the test goes on, so the handlers and the publish
            // methods share manifest_ and served_ only under this mutex.
            std::lock_guard lock(mutex_);
            // A null manifest stands for a feed with nothing to offer. That is also the state of a
            // new feed until something is published.
            if (manifest_.is_null()) {
                reply.send(204, "");
            } else {
                reply.send(200, manifest_.dump(), {{"Content-Type", "application/json"}});
            }
        });
        server_.route("/files/vesk-tarn", [this](const HttpRequestSeen&, HttpReply& reply) {
            std::lock_guard lock(mutex_);
            reply.send(200, served_);
        });
    }

    std::string endpoint() const { return server_.url("/app/latest/update.json"); }

    // Signed as the release tooling signs: the trusted comment names the file and version.
    void publish(const std::string& version, const std::string& signed_file,
                 const std::string& served_file, const MinisignSigner& signer) {
        // The signature is made over signed_file, while served_file is what the server hands out.
        // Passing two different strings gives a download that does not match its signature.
        publish_signed(version, served_file,
                       signer.sign(signed_file, true,
                                   "timestamp:1700000000\tfile:vesk-tarn " + version));
    }
    void publish_signed(const std::string& version, const std::string& served_file,
                        const std::string& signature) {
        // Both members change under one lock, so no request finds the new file half assigned or a
        // manifest still being built.
        std::lock_guard lock(mutex_);
        served_ = served_file;
        // The release is listed under update_target(), the same value the fixture's config asks
        // for, so the entry is found on whichever machine runs the tests. The signature text is
        // put into the manifest in base64.
        manifest_ = {{"version", version},
                     {"notes", "Release notes"},
                     {"pub_date", "2025-03-01T10:00:00Z"},
                     {"platforms",
                      {{update_target(),
                        {{"url", server_.url("/files/vesk-tarn")},
                         {"signature", testing::base64(signature)}}}}}};
    }

    void publish_nothing() {
        std::lock_guard lock(mutex_);
        manifest_ = nullptr;
    }

    testing::LoopbackHttpServer& server() { return server_; }

private:
    testing::LoopbackHttpServer server_;
    std::mutex mutex_;
    Json manifest_;
    std::string served_;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Other users may enter and read the folder but not write to it. When the tests run as
        // root, one of them switches to user 65534, who must be able to reach the program and yet
        // fail to replace it.
        fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
        write_file(program_, kOldProgram, fs::perms(0755));
    }

    // Builds the settings for a program at version 0.12.1 that accepts signatures from the given
    // key only. The versions published in the tests are chosen relative to that number.
    UpdaterConfig config(const MinisignSigner& trusted) {
        auto key = read_minisign_public_key(trusted.public_key_setting());
        EXPECT_TRUE(key);
        // A key that cannot be read has already failed the test above. EXPECT does not leave the
        // function, so value_or supplies a blank key to have something to return.
        return {{feed_.endpoint()},
                key.value_or(MinisignPublicKey{}),
                "0.12.1",
                update_target(),
                program_};
    }

    // Only the program itself is in its folder, with the one an install replaced: no temporary
    // file was left behind.
    void expect_folder_clean(bool installed = false) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order. Sorted, the name with the leading dot
        // comes before "vesk-tarn", as in the expected list.
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            installed ? std::vector<std::string>{".vesk-tarn.previous", "vesk-tarn"}
                      : std::vector<std::string>{"vesk-tarn"};
        EXPECT_EQ(names, expected);
    }

    testing::TempDir folder_;
    // Built from folder_, so it has to stay declared after it.
    fs::path program_ = folder_ / "vesk-tarn";
    UpdateFeed feed_;
    MinisignSigner key_ = MinisignSigner::generate();
};

TEST_F(UpdaterTest, AReleaseSignedWithTheConfiguredKeyIsDownloadedAndInstalled) {
    const std::string release = release_file();
    feed_.publish("0.13.0", release, release, key_);
    Updater updater(config(key_));

    auto found = updater.check(5s);
    ASSERT_TRUE(found) << found.error();
    // The result has two layers: an error means the check itself failed, while a value holding
    // nothing means the feed has no newer release. Both must be tested before the update is read.
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->current_version, "0.12.1");
    EXPECT_EQ((*found)->manifest.version, "0.13.0");
    EXPECT_EQ((*found)->manifest.notes, "Release notes");

    std::vector<Json> events;
    auto file = updater.download(**found, [&](const Json& event) { events.push_back(event); });
    ASSERT_TRUE(file) << file.error();
    // The least possible run is Started, one Progress and Finished. The assertion also keeps
    // front() and back() below from being called on an empty list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              (Json{{"event", "Started"}, {"data", {{"contentLength", release.size()}}}}));
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}, {"data", Json::object()}}));
    std::size_t reported = 0;
    // Skips the first and last event. The chunk lengths between them must add up to the 1,500,000
    // bytes announced as contentLength, so no chunk is lost or reported twice.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        reported += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(reported, release.size());

    ASSERT_TRUE(updater.install(std::move(*file)));
    EXPECT_EQ(read_file(program_), release);
    // The release arrives as bare bytes without a mode, so the install has to make it executable
    // like the program it replaced.
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
    EXPECT_EQ(read_file(previous_program(program_)), kOldProgram);
    expect_folder_clean(true);
}

TEST_F(UpdaterTest, ATamperedFileOrAnotherKeyInstallsNothing) {
    const std::string release = release_file();
    std::string tampered = release;
    // Offset 1000 lies in the n padding behind the script, so this surely changes one byte and
    // keeps the length. Nothing but the signature can tell the two files apart.
    tampered[1000] = 'X';
    const auto stranger = MinisignSigner::generate();
    struct Case {
        const char* name;
        std::string served;
        const MinisignSigner* signer;
        std::string error;
    };
    const Case cases[] = {
        {"tampered file", tampered, &key_,
         "The update's signature is not valid: the signature does not match the file"},
        {"wrong key", release, &stranger,
         fmt::format("The update's signature is not valid: signed with key {}, not with the "
                     "configured key {}",
                     minisign_key_id_text(stranger.key_id()), minisign_key_id_text(key_.key_id()))},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        // The signature always covers the genuine release. The first row differs in the bytes
        // served, the second in the key that signed.
        feed_.publish("0.13.0", release, expected.served, *expected.signer);
        Updater updater(config(key_));
        auto found = updater.check(5s);
        ASSERT_TRUE(found && found->has_value());
        // The refusal comes from the download, so no file is ever handed out that install could be
        // called with. The checks below show that the partly written copy is gone too.
        auto file = updater.download(**found, [](const Json&) {});
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), expected.error);
        EXPECT_EQ(read_file(program_), kOldProgram);
        expect_folder_clean();
    }
}

TEST_F(UpdaterTest, ASignatureMustNameTheOfferedFileAndVersion) {
    const std::string release = release_file();
    struct Case {
        const char* name;
        std::string signature;
        std::string error;
    };
    // Each signature here is made with the accepted key over the very bytes that are served, so
    // the key and the file give no ground for refusal. What differs is the trusted comment, or in
    // the last row the kind of signature: the second argument of sign chooses between prehashed
    // and whole-file.
    const Case cases[] = {
        {"an older signed build offered as a newer one",
         key_.sign(release, true, "timestamp:1700000000\tfile:vesk-tarn 0.0.1"),
         "it was made for vesk-tarn 0.0.1, not for vesk-tarn 99.1.0"},
        {"another file", key_.sign(release, true, "timestamp:1700000000\tfile:other 99.1.0"),
         "it was made for other 99.1.0, not for vesk-tarn 99.1.0"},
        {"no file named", key_.sign(release, true, "timestamp:1700000000"),
         "its trusted comment does not name the file, \"file:vesk-tarn 99.1.0\""},
        {"a signature over the whole file", key_.sign(release, false,
                                                      "file:vesk-tarn 99.1.0"),
         "a signature over the whole file is not accepted here: sign it prehashed"},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        feed_.publish_signed("99.1.0", release, expected.signature);
        Updater updater(config(key_));
        auto found = updater.check(5s);
        ASSERT_TRUE(found && found->has_value());
        auto file = updater.download(**found, [](const Json&) {});
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), "The update's signature is not valid: " + expected.error);
        EXPECT_EQ(read_file(program_), kOldProgram);
        expect_folder_clean();
    }
    // A release offered as no newer than this version is not downloaded.
    feed_.publish("99.1.0", release, release, key_);
    Updater updater(config(key_));
    auto found = updater.check(5s);
    ASSERT_TRUE(found && found->has_value());
    AvailableUpdate older = **found;
    // Lowers the version after the check has passed, so the refusal shows that download compares
    // versions itself. The signature still names 99.1.0 and would not fit either, but the version
    // is what gets reported.
    older.manifest.version = "0.12.1";
    auto file = updater.download(older, [](const Json&) {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(),
              "Failed to download the update: 0.12.1 is not newer than this version, 0.12.1");
}

TEST_F(UpdaterTest, ALargeReleaseIsWrittenToDiskAsItArrives) {
    std::string release = release_file();
    // The release is 256 MiB and the limit below is 64 MiB, so a download or install that held the
    // whole file in memory could not succeed.
    release.resize(256u << 20, 'n');
    feed_.publish("0.13.0", release, release, key_);
    // The work reports its result as text instead of asserting, and the text is compared once the
    // limited run is over. A run that fails as a whole is told apart by outcome having no value.
    const auto outcome = testing::run_with_memory_limit(64u << 20, [&]() -> std::string {
        Updater updater(config(key_));
        auto found = updater.check(5s);
        if (!found || !found->has_value()) {
            return "no update found";
        }
        auto file = updater.download(**found, [](const Json&) {});
        if (!file) {
            return file.error();
        }
        auto installed = updater.install(std::move(*file));
        return installed ? "installed" : installed.error();
    });
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, "installed");
    // Compares sizes only, which spares reading 256 MiB back into memory.
    EXPECT_EQ(fs::file_size(program_), release.size());
    expect_folder_clean(true);
}

TEST_F(UpdaterTest, NoNewerReleaseMeansNoUpdate) {
    Updater updater(config(key_));
    // The same version, an older one and a pre-release of the same version: 0.12.1-rc.3 ranks
    // below 0.12.1, so it is no update either. The one-byte release is never downloaded.
    for (const char* version : {"0.12.1", "0.12.0", "0.12.1-rc.3"}) {
        SCOPED_TRACE(version);
        feed_.publish(version, "x", "x", key_);
        auto found = updater.check(5s);
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(found->has_value());
    }
    feed_.publish_nothing();
    auto found = updater.check(5s);
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value()) << "204 No Content";
}

TEST_F(UpdaterTest, FeedsThatCannotBeReadFailTheCheckWithTheReason) {
    testing::LoopbackHttpServer broken;
    broken.route("/error", [](const HttpRequestSeen&, HttpReply& reply) { reply.send(500, "x"); });
    broken.route("/html",
                 [](const HttpRequestSeen&, HttpReply& reply) { reply.send(200, "<html>"); });
    broken.route("/incomplete", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, R"({"version": "1.0.0"})");
    });
    broken.route("/deep", [](const HttpRequestSeen&, HttpReply& reply) {
        // 100,000 nested arrays against a limit of 512 levels. The document has to be refused with
        // an error and must not exhaust the stack.
        reply.send(200, testing::nested_json(100'000, testing::Nesting::Arrays));
    });
    broken.route("/huge", [](const HttpRequestSeen&, HttpReply& reply) {
        // 9 << 20 is 9,437,184 spaces, and with the two brackets the body is over the limit of
        // 8,388,608 bytes. It is valid JSON, so its size is the only reason to refuse it.
        reply.send(200, "[" + std::string(9 << 20, ' ') + "]");
    });
    struct Case {
        std::vector<std::string> endpoints;
        std::string error;
    };
    // When several endpoints fail, their reasons are joined with "; " in the order they were
    // tried. The plain http address is refused for its scheme, so that row needs no such host to
    // exist.
    const Case cases[] = {
        {{broken.url("/error")}, broken.url("/error") + " answered 500"},
        {{broken.url("/huge")},
         "GET " + broken.url("/huge") + " failed: the body is larger than 8388608 bytes"},
        {{broken.url("/html")}, broken.url("/html") + " did not answer JSON"},
        {{broken.url("/incomplete")}, "the update manifest has no \"url\""},
        {{broken.url("/deep")},
         broken.url("/deep") + " answered JSON nested deeper than 512 levels"},
        {{"http://updates.vesktarn.example/app/latest/update.json"},
         "http://updates.vesktarn.example/app/latest/update.json is not an HTTPS URL"},
        {{broken.url("/error"), broken.url("/html")},
         broken.url("/error") + " answered 500; " + broken.url("/html") + " did not answer JSON"},
        {{}, "no update endpoint is configured"},
    };
    for (const Case& expected : cases) {
        UpdaterConfig settings = config(key_);
        settings.endpoints = expected.endpoints;
        Updater updater(settings);
        auto found = updater.check(5s);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), "Failed to check for updates: " + expected.error);
    }
    // The first feed that answers wins.
    const std::string release = release_file();
    feed_.publish("0.13.0", release, release, key_);
    UpdaterConfig settings = config(key_);
    // The first endpoint answers 500 and the second has a release. The check must succeed, and the
    // earlier failure must not turn up as an error.
    settings.endpoints = {broken.url("/error"), feed_.endpoint()};
    auto found = Updater(settings).check(5s);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
}

// Runs `work` in a child process under another user when the tests run as root (root may
// write anywhere), else in this process; returns its error text, or "" for success.
std::string as_unprivileged_user(const std::function<Status()>& work) {
    // An ordinary user is already bound by file permissions, so no other process is needed. The
    // caller then has to take the write permission away itself.
    if (::geteuid() != 0) {
        const auto outcome = work();
        return outcome ? "" : outcome.error();
    }
    // The child has its own copy of memory, so whatever work changes in variables is lost to the
    // parent. The error text sent through this pipe is the only result that comes back.
    int channel[2];
    if (::pipe(channel) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string text = "could not change user";
        // The group has to change first: once the user is no longer root, the process may not
        // change its group any more. If either call fails, work is not run and the prepared text
        // is sent instead.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const auto outcome = work();
            text = outcome ? "" : outcome.error();
        }
        // The child leaves through _exit right after this, so it runs neither the remaining tests
        // nor the exit handlers it inherited from the parent.
        [[maybe_unused]] auto written = ::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has closed its own copy of the writing end just before. Otherwise read would
    // never report the end of the data, and the loop below would wait forever.
    std::string text;
    char buffer[512];
    // Reads to the end before waiting for the child, so a text larger than the pipe can hold does
    // not leave both processes waiting for each other.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

TEST_F(UpdaterTest, AProgramThatIsNotWritableIsLeftAsItIs) {
    // As root nothing has to change here: the program and its folder belong to root with mode
    // 0755, which already keeps user 65534 from writing.
    if (::geteuid() != 0) {
        fs::permissions(program_, fs::perms(0555));
        fs::permissions(folder_.path(), fs::perms(0555));
    }
    // Where a download would begin to write the new program.
    const std::string error = as_unprivileged_user([&]() -> Status {
        auto staged = StagedProgram::create(program_);
        return staged ? Status{} : Status(fail(staged.error()));
    });
    // Makes the folder writable for its owner again, which the later steps and the removal of the
    // temporary folder rely on.
    fs::permissions(folder_.path(), fs::perms(0755));
    EXPECT_EQ(error, fmt::format("Failed to install the update to {}: the program file or its "
                                 "folder is not writable by this user",
                                 program_.string()));
    EXPECT_EQ(read_file(program_), kOldProgram);
    expect_folder_clean();
    // A check says where such an install's updates come from, and offers nothing.
    feed_.publish("0.13.0", release_file(), release_file(), key_);
    if (::geteuid() != 0) {
        // The published 0.13.0 is newer than 0.12.1, so only the missing write permission can keep
        // the check from offering it.
        fs::permissions(folder_.path(), fs::perms(0555));
    }
    const std::string checked = as_unprivileged_user([&]() -> Status {
        Updater updater(config(key_));
        auto found = updater.check(5s);
        return found ? Status{} : Status(fail(found.error()));
    });
    fs::permissions(folder_.path(), fs::perms(0755));
    EXPECT_EQ(checked, "This copy of Vesk Tarn was installed by a package: updates come through "
                       "the system's package manager.");

    // The folder is writable again at this point, so the missing file alone causes this error. It
    // has its own text, apart from the one about permissions.
    auto missing = StagedProgram::create(folder_ / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), fmt::format("Failed to install the update to {}: the program file "
                                           "cannot be found",
                                           (folder_ / "missing").string()));
}

TEST(UpdaterUrlTest, OnlyHttpsOrThisMachineIsAsked) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The host is compared as a whole: 127.0.0.1.evil.example only begins like a loopback address
    // and names another machine. Loopback excuses plain http but not ftp, and https still needs a
    // host.
    const Case cases[] = {{"https://updates.vesktarn.example/app/latest/update.json", true},
                          {"http://127.0.0.1:8080/update.json", true},
                          {"http://localhost/update.json", true},
                          {"http://[::1]:9/x", true},
                          {"http://127.0.0.1.evil.example/x", false},
                          {"http://localhost.evil.example/x", false},
                          {"http://updates.vesktarn.example/x", false},
                          {"ftp://127.0.0.1/x", false},
                          {"https://", false}};
    for (const Case& expected : cases) {
        EXPECT_EQ(secure_or_loopback(expected.url), expected.allowed) << expected.url;
    }
}

// The plugin as the page drives it, with the application's own settings and update key.
class UpdaterPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto built = shell::Builder().build(app::make_context());
        ASSERT_TRUE(built) << built.error();
        app_.emplace(std::move(*built));
        write_file(program_, kOldProgram, fs::perms(0755));
        plugin_.setup(app_->handle());
    }
    void TearDown() override {
        // TearDown runs even after a failed assertion in SetUp, and in that case no app was built.
        if (app_) {
            app_->handle().runtime().shutdown();
        }
    }

    std::pair<bool, Json> call(const std::string& command, Json args) {
        return call_on(plugin_, command, std::move(args));
    }

    // Sends one command as the page would and blocks until its reply arrives, which turns the
    // asynchronous answer into a return value. The pair holds whether the command succeeded and
    // its value or error.
    std::pair<bool, Json> call_on(UpdaterPlugin& plugin, const std::string& command, Json args) {
        // A std::promise cannot be copied, but a lambda holding a shared pointer to one can. That
        // pointer also keeps the promise alive until the reply has been delivered.
        auto promise = std::make_shared<std::promise<std::pair<bool, Json>>>();
        auto future = promise->get_future();
        const std::string full = "plugin:updater|" + command;
        shell::Invocation invocation{
            full, std::move(args),
            shell::Responder(full, tarn::testing::parsed_reply_sink([promise](bool ok, Json value) {
                                 promise->set_value({ok, std::move(value)});
                             })),
            "main"};
        // The return value only tells that the plugin knows the command. Success or failure of the
        // work itself arrives through the responder.
        EXPECT_TRUE(plugin.handle(app_->handle(), command, invocation, shell::ResolvedAccess{}));
        EXPECT_EQ(future.wait_for(60s), std::future_status::ready) << command;
        return future.get();
    }

    std::optional<shell::App> app_;
    testing::TempDir folder_;
    fs::path program_ = folder_ / "vesk-tarn";
    UpdateFeed feed_;
    // Takes the feed's address and the program path when it is constructed, so it must stay
    // declared after feed_ and program_.
    UpdaterPlugin plugin_{
        UpdaterOptions{.endpoint_override = feed_.endpoint(), .executable = program_}};
};

TEST_F(UpdaterPluginTest, CheckThenDownloadAndInstallWithTheApplicationsKey) {
    const std::string release = release_file();
    feed_.publish("0.13.0", release, release, MinisignSigner::application_key());
    const auto [checked, update] = call("check", {{"timeout", 30000}});
    ASSERT_TRUE(checked) << update;
    EXPECT_EQ(update["currentVersion"], "0.12.1");
    EXPECT_EQ(update["version"], "0.13.0");
    EXPECT_EQ(update["date"], "2025-03-01T10:00:00Z");
    EXPECT_EQ(update["body"], "Release notes");
    EXPECT_EQ(update["rawJson"]["version"], "0.13.0");

    // An update that was found but not downloaded cannot be installed. The failed attempt does not
    // use up its rid, which the next call uses successfully.
    EXPECT_EQ(call("install", {{"rid", update["rid"]}}),
              std::pair(false, Json("Failed to install the update: it has not been downloaded")));
    EXPECT_EQ(call("download_and_install", {{"rid", update["rid"]}}), std::pair(true, Json()));
    EXPECT_EQ(read_file(program_), release);
    // The replaced program stays until the new one starts.
    EXPECT_EQ(read_file(previous_program(program_)), kOldProgram);
    // A second plugin on the same program plays the part of the next start. Setting it up leaves
    // the replaced copy in place; only report_started removes it.
    UpdaterPlugin started{
        UpdaterOptions{.endpoint_override = feed_.endpoint(), .executable = program_}};
    started.setup(app_->handle());
    EXPECT_TRUE(fs::exists(previous_program(program_)));
    report_started(program_);
    EXPECT_FALSE(fs::exists(previous_program(program_)));
    // The installed update is forgotten.
    EXPECT_EQ(call("install", {{"rid", update["rid"]}}),
              std::pair(false, Json(fmt::format("update {} is unknown", update["rid"].dump()))));
}

TEST_F(UpdaterPluginTest, AReleaseSignedWithAnotherKeyIsRefused) {
    const std::string release = release_file();
    const auto stranger = MinisignSigner::generate();
    feed_.publish("0.13.0", release, release, stranger);
    const auto [checked, update] = call("check", Json::object());
    // The check succeeds although the key is wrong, because the signature is judged only when the
    // file is downloaded.
    ASSERT_TRUE(checked) << update;
    const auto [installed, error] = call("download_and_install", {{"rid", update["rid"]}});
    EXPECT_FALSE(installed);
    EXPECT_EQ(error, fmt::format("The update's signature is not valid: signed with key {}, not "
                                 "with the configured key F2F92EF07774653D",
                                 minisign_key_id_text(stranger.key_id())));
    EXPECT_EQ(read_file(program_), kOldProgram);
    // A rid that no check handed out gives a failed reply.
    EXPECT_EQ(call("download", {{"rid", "x"}}).first, false);
    feed_.publish_nothing();
    // Having no update is a success with a null value, not an error.
    EXPECT_EQ(call("check", Json::object()), std::pair(true, Json()));
}

TEST_F(UpdaterPluginTest, AGivenKeyTakesThePlaceOfTheApplicationsKey) {
    const std::string release = release_file();
    const auto own = MinisignSigner::generate();
    UpdaterPlugin plugin{UpdaterOptions{.endpoint_override = feed_.endpoint(),
                                        .executable = program_,
                                        .public_key_override = own.public_key_setting()}};
    plugin.setup(app_->handle());
    // The refused key has to come first: its round expects the old program on disk, which the
    // successful install of the second round replaces.
    for (const auto& [signer, installs] :
         {std::pair(MinisignSigner::application_key(), false), std::pair(own, true)}) {
        feed_.publish("0.13.0", release, release, signer);
        const auto [checked, update] = call_on(plugin, "check", Json::object());
        ASSERT_TRUE(checked) << update;
        EXPECT_EQ(call_on(plugin, "download_and_install", {{"rid", update["rid"]}}).first,
                  installs);
        EXPECT_EQ(read_file(program_), installs ? release : kOldProgram);
    }
}

} // namespace
} // namespace tarn::platform::extensions
