#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_huggingface_hub.hpp"
#include "models/downloads/runners.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// Bytes that differ at every position, so a file spliced from two versions shows.
std::string numbered_bytes(std::size_t size, char salt = 0);

// Every "model-download:progress" payload a runner sent, from any thread.
class ProgressLog {
public:
    models::downloads::EmitProgress emitter();
    std::vector<Json> events() const;
    // True once an event satisfying `match` came within `timeout`.
    bool wait_for(const std::function<bool(const Json&)>& match,
                  std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    std::vector<Json> events_;
};

// A runtime, a fake hub named by VESKTARN_HF_URL and a home of its own for the state folder.
struct DownloadFixture {
    DownloadFixture();

    template <class T> T run(boost::asio::awaitable<T> task) {
        return runtime.block_on(std::move(task));
    }

    TempDir home;
    FakeHuggingFaceHub hub;
    ScopedEnv env;
    platform::runtime::Runtime runtime{2, 2};
};

} // namespace tarn::testing
