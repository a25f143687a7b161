#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "context_saver/manager.hpp"
#include "fakes/github_releases.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

inline constexpr const char* kPlatformAsset = "rtk-x86_64-unknown-linux-musl.tar.gz";

// A home folder with its Context Saver directory, the fake release API and a manager on both.
class ContextSaverTest : public ::testing::Test {
protected:
    ContextSaverTest();

    // A tar.gz whose "rtk-{version}/rtk" is the stand-in program marked with `version`.
    std::string release_archive(const std::string& version) const;
    std::string archive_of(const std::vector<ArchiveEntry>& entries) const;
    // "{digest}  {asset}" for the archive.
    static std::string checksums_for(const std::string& archive);
    // Publishes `tag` with the platform archive and its checksum list.
    void publish(const std::string& tag, const std::string& archive,
                 AssetDelivery delivery = AssetDelivery::Whole);
    // Installs the stand-in by hand, as a finished install of `version` leaves it.
    void install_by_hand(const std::string& version);

    std::filesystem::path dir() const { return home_ / ".vesktarn" / "context-saver"; }
    std::filesystem::path binary() const { return dir() / "rtk"; }
    std::vector<std::string> stages() const;
    Result<context_saver::ContextSaverStatus> install();

    TempDir home_{"tarn-context-saver"};
    TempDir scratch_{"tarn-context-saver-scratch"};
    FakeGithubReleases releases_;
    ScopedEnv env_;
    context_saver::ContextSaverManager manager_;
    std::vector<context_saver::ContextSaverProgress> events_;
    context_saver::http::ProgressSink sink_;
};

} // namespace tarn::testing
