#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "platform/extensions/update_install.hpp"
#include "platform/extensions/update_start.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::extensions {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The program an update replaces: it notes what it was told about the update and ends.
constexpr const char* kOldProgram =
    "#!/bin/sh\nprintf 'old:%s' \"$VESKTARN_UPDATE_START_FAILURE\" > \"$1\"\n";

class UpdateStartTest : public ::testing::Test {
protected:
    // Installs `program` over the old one as an update does, then runs the old one's restart in
    // a process of its own and returns how that process ended.
    int restart_into(const std::string& program) {
        fs::remove(output_);
        testing::write_file(program_, kOldProgram);
        fs::permissions(program_, fs::perms(0755));
        auto staged = StagedProgram::create(program_);
        EXPECT_TRUE(staged) << staged.error();
        EXPECT_TRUE(staged->append(program));
        EXPECT_TRUE(staged->install());
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            const auto failed = run_watched_update(program_, {program_.string(), output_.string()});
            std::fprintf(stderr, "%s\n", failed.error().c_str());
            std::_Exit(99);
        }
        int status = 0;
        ::waitpid(watcher, &status, 0);
        return status;
    }

    testing::TempDir folder_;
    fs::path program_ = folder_ / "vesk-tarn";
    fs::path output_ = folder_ / "ran";
};

TEST_F(UpdateStartTest, AnUpdateThatEndsBeforeItStartsGivesWayToTheOldProgram) {
    const struct {
        const char* program;
        const char* told;
    } cases[] = {
        {"#!/bin/sh\nexit 3\n", "it ended with code 3"},
        {"#!/bin/sh\nkill -SEGV $$\n", "it stopped on signal 11 (Segmentation fault)"},
        // A helper it left running still holds the report descriptor.
        {"#!/bin/sh\nsleep 5 >/dev/null 2>&1 &\nexit 1\n", "it ended with code 1"},
        {"not a program\n", "it ended with code 127"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const int status = restart_into(c.program);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(output_),
                  std::string("old:The update did not start (") + c.told +
                      "), so Vesk Tarn went back to the version you had.");
        EXPECT_EQ(read_file(program_), kOldProgram);
        EXPECT_FALSE(fs::exists(previous_program(program_)));
    }
}

TEST_F(UpdateStartTest, AnUpdateThatReportsItsStartStaysAndTheOldOneGoes) {
    // Like the program, it reports its start once it is up, which drops the replaced copy.
    const std::string program =
        "#!/bin/sh\n"
        "rm \"$(dirname \"$0\")/.vesk-tarn.previous\"\n"
        "printf 'new' > \"$1\"\n"
        "printf s >&\"$VESKTARN_START_REPORT_FD\"\n";
    const int status = restart_into(program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(output_), "new");
    EXPECT_EQ(read_file(program_), program);
    EXPECT_FALSE(fs::exists(previous_program(program_)));
}

// A socket of the old program, opened without close-on-exec as Asio opens them, would hold its
// port in the new one.
TEST_F(UpdateStartTest, AStartedUpdateHoldsNoSocketOfTheProgramBeforeIt) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    const std::string program = fmt::format(
        "#!/bin/sh\n"
        "rm \"$(dirname \"$0\")/.vesk-tarn.previous\"\n"
        "if [ -e /proc/$$/fd/{} ]; then printf held > \"$1\"; else printf free > \"$1\"; fi\n"
        "printf s >&\"$VESKTARN_START_REPORT_FD\"\n",
        socket);
    const int status = restart_into(program);
    ::close(socket);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(output_), "free");
}

TEST_F(UpdateStartTest, TheStartReportReachesTheWatcherAndTheVariablesAreTaken) {
    testing::write_file(program_, kOldProgram);
    ASSERT_EQ(::symlink(program_.c_str(), previous_program(program_).c_str()), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    ::setenv("VESKTARN_START_REPORT_FD", std::to_string(report[1]).c_str(), 1);
    ::setenv("VESKTARN_UPDATE_START_FAILURE", "told", 1);
    take_start_environment();
    EXPECT_EQ(std::getenv("VESKTARN_START_REPORT_FD"), nullptr);
    EXPECT_EQ(std::getenv("VESKTARN_UPDATE_START_FAILURE"), nullptr);
    EXPECT_EQ(update_start_failure(), "told");
    report_started(program_);
    char byte = 0;
    EXPECT_EQ(::read(report[0], &byte, 1), 1);
    // The descriptor was closed after the report: nothing else holds the writing end.
    EXPECT_EQ(::read(report[0], &byte, 1), 0);
    EXPECT_FALSE(fs::is_symlink(previous_program(program_)));
    EXPECT_TRUE(fs::exists(program_));
    ::close(report[0]);
}

} // namespace
} // namespace tarn::platform::extensions
