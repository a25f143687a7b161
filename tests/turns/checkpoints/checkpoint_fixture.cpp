#include "checkpoint_fixture.hpp"

#include <cstdlib>

namespace tarn::turns::checkpoints::testing {

namespace fs = std::filesystem;

CheckpointFixture::CheckpointFixture()
    : config_home_({{"XDG_CONFIG_HOME", (home_.path() / "config").string()}}),
      workspace_(home_.path() / "workspace"), outside_(home_.path() / "outside") {
    fs::create_directories(workspace_);
    fs::create_directories(outside_);
}

fs::path CheckpointFixture::checkpoints() const {
    return home_.path() / "config" / "dev.test.checkpoints" / "turn-checkpoints";
}

fs::path CheckpointFixture::turn(const std::string& conversation, const std::string& turn) const {
    return checkpoints() / conversation / turn;
}

} // namespace tarn::turns::checkpoints::testing
