/*
 * Packs release archives, publishes them on the fake GitHub server and runs the manager's install
 * against it while recording its progress events. The environment is set before the manager is
 * constructed, because env_ is declared ahead of manager_. A test publishes first, then calls
 * install() and reads stages() or events_.
 */
#include "context_saver/fixture.hpp"

#include "context_saver/stand_in_rtk.hpp"
#include "platform/crypto/sha256.hpp"
#include "support/files.hpp"

namespace tarn::testing {

using namespace std::chrono_literals;

ContextSaverTest::ContextSaverTest()
    : env_{{"VESKTARN_GITHUB_API_URL", releases_.api_url()}, {"HOME", home_.path().string()}},
      manager_(context_saver::ContextSaverSettings{home_ / ".vesktarn" / "context-saver", 3s, 3s}),
      sink_([this](const context_saver::ContextSaverProgress& progress) {
          events_.push_back(progress);
      }) {}

// Each call overwrites the same scratch file but returns its bytes, so archives built earlier stay
// usable.
std::string ContextSaverTest::archive_of(const std::vector<ArchiveEntry>& entries) const {
    const auto path = scratch_ / "built.tar.gz";
    write_tar_gz(path, entries);
    return read_file(path);
}

std::string ContextSaverTest::release_archive(const std::string& version) const {
    return archive_of({{"rtk-" + version + "/", ArchiveEntry::Kind::Directory, "", "", 0755},
                       {"rtk-" + version + "/README.md", ArchiveEntry::Kind::File, "readme"},
                       {"rtk-" + version + "/rtk", ArchiveEntry::Kind::File,
                        stand_in_rtk_script(version), "", 0755}});
}

std::string ContextSaverTest::checksums_for(const std::string& archive) {
    return platform::crypto::sha256_hex(archive) + "  " + kPlatformAsset + "\n";
}

void ContextSaverTest::publish(const std::string& tag, const std::string& archive,
                               AssetDelivery delivery) {
    releases_.publish(
        tag, {{"checksums.txt", checksums_for(archive)}, {kPlatformAsset, archive, delivery}});
}

// Skips download and verification, so a test can start from an installed version without adding
// requests to the fake server's list.
void ContextSaverTest::install_by_hand(const std::string& version) {
    write_stand_in_rtk(binary(), version);
    write_file(dir() / "metadata.json",
               R"({"version":")" + version + R"(","asset_name":"x","installed_at":"t"})");
}

std::vector<std::string> ContextSaverTest::stages() const {
    std::vector<std::string> stages;
    for (const auto& event : events_) {
        stages.push_back(event.stage);
    }
    return stages;
}

Result<context_saver::ContextSaverStatus> ContextSaverTest::install() {
    // Without this, stages() would mix the events of a first and a second install in the same
    // test.
    events_.clear();
    return manager_.install_or_update(sink_);
}

} // namespace tarn::testing
