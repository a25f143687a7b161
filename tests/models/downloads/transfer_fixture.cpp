#include "models/downloads/transfer_fixture.hpp"

#include <condition_variable>
#include <thread>

namespace tarn::testing {

std::string numbered_bytes(std::size_t size, char salt) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>((index * 131 + index / 251 + salt) & 0xff);
    }
    return bytes;
}

models::downloads::EmitProgress ProgressLog::emitter() {
    return [this](const models::downloads::DownloadProgress& progress) {
        std::lock_guard lock(mutex_);
        events_.push_back(models::downloads::write_download_progress(progress));
    };
}

std::vector<Json> ProgressLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool ProgressLog::wait_for(const std::function<bool(const Json&)>& match,
                           std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& event : events()) {
            if (match(event)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

DownloadFixture::DownloadFixture()
    : home("tarn-downloads"), env({{"VESKTARN_HF_URL", hub.url()},
                                   {"HOME", home.path().string()},
                                   {"VESKTARN_DOWNLOAD_STALL_LIMIT_S", "2"}}) {}

} // namespace tarn::testing
