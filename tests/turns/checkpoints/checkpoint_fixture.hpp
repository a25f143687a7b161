#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::turns::checkpoints::testing {

// Stores the answer `turn` of `conversation` now in the application database `database` (prepared
// and given the conversation when missing): its reply has ended, so an undo can tell later
// changes from the turn's own. With `draft`, as the turn draft a closed app leaves instead.
void finish_reply(const std::filesystem::path& database, const std::string& conversation,
                  const std::string& turn, bool draft = false);

// A workspace folder, an outside folder, and the application's config folder in a fresh
// temporary home (XDG_CONFIG_HOME points there while the fixture lives).
class CheckpointFixture {
public:
    CheckpointFixture();

    const platform::shell::AppPaths& paths() const { return paths_; }
    const std::filesystem::path& workspace() const { return workspace_; }
    const std::filesystem::path& outside() const { return outside_; }
    std::filesystem::path checkpoints() const;
    std::filesystem::path turn(const std::string& conversation, const std::string& turn) const;

    // finish_reply on the application database of `paths()`.
    void finish_reply(const std::string& conversation, const std::string& turn,
                      bool draft = false) const;

    // A path of the workspace as the text a caller passes.
    std::string at(const std::string& relative) const { return (workspace_ / relative).string(); }

private:
    tarn::testing::TempDir home_{"tarn-checkpoints"};
    tarn::testing::ScopedEnv config_home_;
    std::filesystem::path workspace_;
    std::filesystem::path outside_;
    platform::shell::AppPaths paths_{"dev.test.checkpoints"};
};

} // namespace tarn::turns::checkpoints::testing
