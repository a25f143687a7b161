#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/fs/unique_fd.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {
namespace {

namespace fs = std::filesystem;
using platform::fs::UniqueFd;

// What an admitted path names may have been swapped for something that is not a file by the
// time it is read: only a regular file's bytes are ever read, and nothing waits for a writer.
class ReadBeneath : public ::testing::Test {
protected:
    tarn::testing::TempDir temp{"tarn-read-beneath"};
    fs::path root = fs::canonical(temp.path());

    WorkspaceFile at(const std::string& relative) const {
        return {platform::fs::CallRoot::open(root).value(), root / relative, relative};
    }

    // read_beneath on its own thread; one still blocked after a long wait is freed by opening
    // the FIFO's other end, and the wait is reported.
    Result<std::string> read_unblocked(const WorkspaceFile& file) const {
        auto reading = std::async(std::launch::async, [file] { return read_beneath(file); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waited for a writer of " << file.real;
            UniqueFd writer(::open(file.real.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        }
        return reading.get();
    }
};

TEST_F(ReadBeneath, AFifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    const auto read = read_unblocked(at("pipe"));
    ASSERT_FALSE(read.has_value()) << read.value();
    EXPECT_EQ(read.error(), "Invalid argument");
}

TEST_F(ReadBeneath, AFifoHoldingDataIsRefused) {
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    UniqueFd both_ends(::open((root / "pipe").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(both_ends.valid());
    ASSERT_EQ(::write(both_ends.get(), "planted", 7), 7);
    const auto read = read_beneath(at("pipe"));
    ASSERT_FALSE(read.has_value()) << read.value();
    EXPECT_EQ(read.error(), "Invalid argument");
}

TEST_F(ReadBeneath, ADeviceIsRefused) {
    const auto read =
        read_beneath({platform::fs::CallRoot::open("/dev").value(), "/dev/null", "null"});
    ASSERT_FALSE(read.has_value()) << "read " << read.value().size() << " bytes";
    EXPECT_EQ(read.error(), "Invalid argument");
}

TEST_F(ReadBeneath, ARegularFileIsReadWhole) {
    tarn::testing::write_file(root / "plain.txt", std::string(200'000, 'x'));
    const auto read = read_beneath(at("plain.txt"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->size(), 200'000u);
}

} // namespace
} // namespace tarn::workspace::files
