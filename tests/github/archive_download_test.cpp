#include "github/archive_download.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fakes/http_server.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/memory_limit.hpp"
#include "support/temp_dir.hpp"

namespace tarn::github {
namespace {

using tarn::testing::HttpReply;
using tarn::testing::HttpRequestSeen;

// A 512 MiB archive reaches the disk through a child that may take 256 MiB more than the test
// holds: it is written as it arrives, never gathered in memory.
TEST(GithubArchiveDownload, ALargeArchiveIsWrittenToDiskAsItArrives) {
    tarn::testing::LoopbackHttpServer server;
    server.route("/repos/acme/big/zipball", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.begin_chunked(200, {{"Content-Type", "application/zip"}});
        const std::string piece(1 << 20, 'z');
        for (int sent = 0; sent < 512 && reply.send_chunk(piece); ++sent) {
        }
        reply.end_chunked();
    });
    tarn::testing::TempDir destination;
    auto answer = tarn::testing::run_with_memory_limit(std::size_t{256} << 20, [&] {
        platform::runtime::Runtime runtime{1, 1};
        platform::http::Client client;
        auto root = runtime.block_on(download_github_repo_archive_to_path(
            runtime, client, server.url("/repos/acme/big/zipball"), destination.path() / "repo",
            "archive-test", std::nullopt));
        return root ? std::string("unpacked") : root.error();
    });
    ASSERT_TRUE(answer) << answer.error();
    // The bytes are no zip: all of them arrived and the extractor refused them.
    EXPECT_TRUE(answer->starts_with("Failed to open repository archive: ")) << *answer;
}

} // namespace
} // namespace tarn::github
