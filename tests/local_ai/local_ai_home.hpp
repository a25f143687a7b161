#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "support/command_harness.hpp"
#include "support/runtime_releases.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// Progress events an install sent, from any thread.
class ProgressRecorder {
public:
    std::function<void(const Json&)> sink();
    std::vector<Json> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<Json> events_;
};

// A fresh home with the state folder, the releases fake and the command table. Whatever
// managed server a test leaves behind is terminated when it ends.
class LocalAiHome {
public:
    LocalAiHome();
    ~LocalAiHome();

    std::filesystem::path state() const { return home_.path() / ".vesktarn"; }
    std::filesystem::path models() const { return state() / "models-llamacpp"; }
    RuntimeReleases& releases() { return releases_; }
    CommandHarness& harness() { return harness_; }

    CommandAnswer call(const std::string& command, const Json& arguments = Json::object()) {
        return harness_.call(command, arguments);
    }
    template <class T> T run(boost::asio::awaitable<T> task) {
        return harness_.app().runtime().block_on(std::move(task));
    }

    // The pid the kind's pid file holds, if any.
    std::optional<int> recorded_pid(const std::string& file) const;

private:
    TempDir home_;
    RuntimeReleases releases_;
    ScopedEnv env_;
    CommandHarness harness_;
};

} // namespace tarn::testing
