#include "checkpoint_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarn::turn_checkpoints::testing {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

CheckpointFixture::CheckpointFixture()
    : workspace_(home_.path() / "workspace"), outside_(home_.path() / "outside") {
    fs::create_directories(workspace_);
    fs::create_directories(outside_);
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
        saved_config_home_ = previous;
    }
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
}

CheckpointFixture::~CheckpointFixture() {
    if (saved_config_home_) {
        ::setenv("XDG_CONFIG_HOME", saved_config_home_->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

fs::path CheckpointFixture::checkpoints() const {
    return home_.path() / "config" / "dev.test.checkpoints" / "turn-checkpoints";
}

fs::path CheckpointFixture::turn(const std::string& conversation, const std::string& turn) const {
    return checkpoints() / conversation / turn;
}

} // namespace tarn::turn_checkpoints::testing
