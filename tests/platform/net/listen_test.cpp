#include "platform/net/listen.hpp"

#include <sys/stat.h>

#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/process/run_program.hpp"

namespace tarn::platform::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A program started while a port is listened on does not hold it: once the acceptor closes, the
// port can be taken again whatever that program still runs.
TEST(ListenOn, ProgramsStartedMeanwhileDoNotInheritTheListener) {
    asio::io_context io;
    boost::system::error_code error;
    auto acceptor = listen_on(io.get_executor(), {asio::ip::address_v4::loopback(), 0}, error);
    ASSERT_FALSE(error) << error.message();

    const auto listed = process::run_program({.program = "/bin/sh",
                                              .arguments = {"-c", "ls -l /proc/self/fd/"},
                                              .streams = process::Streams::Capture});
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_TRUE(listed->success()) << listed->standard_error;
    struct stat listener {};
    ASSERT_EQ(::fstat(acceptor.native_handle(), &listener), 0);
    const std::string held = "socket:[" + std::to_string(listener.st_ino) + "]";
    EXPECT_EQ(listed->standard_output.find(held), std::string::npos)
        << held << " in\n" << listed->standard_output;
}

} // namespace
} // namespace tarn::platform::net
