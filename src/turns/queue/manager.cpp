#include "turns/queue/manager.hpp"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/log/logger.hpp"
#include "platform/random/uuid.hpp"
#include "turns/queue/store_file.hpp"

namespace tarn::turns::queue {

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::turn_queue";

std::string corrupt_copy_name() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return fmt::format("prompt_queues.{}.{}.corrupt.json", stamp, platform::random::new_uuid_v4());
}

bool is_valid_utf8(std::string_view text) {
    return platform::text::replace_invalid_utf8(text) == text;
}

} // namespace

Result<TurnQueueManager> TurnQueueManager::create(const platform::shell::AppPaths& paths) {
    auto folder = paths.app_data_dir();
    if (!folder) {
        folder = paths.app_config_dir();
    }
    if (!folder) {
        return fail("Failed to resolve app data directory: no home directory is known");
    }
    return open(*folder);
}

Result<TurnQueueManager> TurnQueueManager::open(const std::filesystem::path& folder, Clock clock) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail(fmt::format("Failed to create app data directory: {}", error.message()));
    }
    const auto file_path = folder / kStoreFileName;
    platform::fs::remove_stale_temporaries(file_path);
    auto text = platform::fs::read_file_if_exists(file_path);
    if (!text) {
        return fail(fmt::format("Failed to read prompt queues: {}", text.error()));
    }
    if (!*text) {
        return TurnQueueManager(file_path, TurnQueueCore(std::move(clock)));
    }
    if (!is_valid_utf8(**text)) {
        return fail("Failed to read prompt queues: stream did not contain valid UTF-8");
    }
    auto saved = parse_store_file(**text);
    if (saved) {
        return TurnQueueManager(file_path,
                                TurnQueueCore::from_persisted(std::move(*saved), std::move(clock)));
    }
    const auto copy_path = folder / corrupt_copy_name();
    if (auto copied = platform::fs::write_file_atomic(copy_path, **text); !copied) {
        return fail(
            fmt::format("Failed to back up corrupt prompt queue store after parse error ({}): {}",
                        saved.error(), copied.error()));
    }
    TARN_LOG_WARN(kLogTarget,
                  "[turn-queue] prompt queue store did not parse ({}); kept a copy at {}",
                  saved.error(), copy_path.string());
    return TurnQueueManager(file_path, TurnQueueCore(std::move(clock)));
}

Status TurnQueueManager::persist_core(const TurnQueueCore& core) const {
    auto text = render_store_file(core.persisted());
    if (!text) {
        return fail(fmt::format("Failed to serialize prompt queues: {}", text.error()));
    }
    if (auto written = platform::fs::write_file_atomic(file_path_, *text); !written) {
        return fail(fmt::format("Failed to save prompt queues: {}", written.error()));
    }
    return {};
}

} // namespace tarn::turns::queue
