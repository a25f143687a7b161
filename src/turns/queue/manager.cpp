/*
 * Keeps the queues on disk as a whole store file plus a log of later changes, and loads both at
 * start. Opening reads the store, replays the log over it and, where the log held anything to fold
 * in or drop, writes a fresh pair. Afterwards a change is compared with the live core, appended to
 * the log and only then adopted, so the core must still hold the old state while the change is
 * logged. The recorded log length ties these steps together: it says where the next line goes, and
 * when it is unknown a compaction has to come first.
 */
#include "turns/queue/manager.hpp"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/append_synced.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/log/logger.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "turns/queue/store_file.hpp"

namespace tarn::turns::queue {

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::turn_queue";
// The log must grow beyond this size; at exactly 8 MiB it is not yet compacted.
constexpr std::uintmax_t kCompactAfterBytes = 8 * 1024 * 1024;

// The UTC stamp takes sixteen characters and a terminator, well within the buffer. The uuid keeps
// two copies made in the same second apart.
std::string corrupt_copy_name(std::string_view extension) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return fmt::format("prompt_queues.{}.{}.corrupt.{}", stamp, platform::random::new_uuid_v4(),
                       extension);
}

// A missing file is a success holding no text, while a file that cannot be read or is not UTF-8 is
// a failure. Callers rely on that difference to tell a first start from a damaged disk.
Result<std::optional<std::string>> read_utf8_if_exists(const std::filesystem::path& path) {
    auto text = platform::fs::read_file_if_exists(path);
    if (!text) {
        return fail(fmt::format("Failed to read prompt queues: {}", text.error()));
    }
    if (*text && !platform::text::is_valid_utf8(**text)) {
        return fail("Failed to read prompt queues: stream did not contain valid UTF-8");
    }
    return text;
}

// Keeps the damaged text beside the store, byte for byte.
Status copy_aside(const std::filesystem::path& folder, std::string_view extension,
                  std::string_view text, const std::string& why) {
    const auto copy_path = folder / corrupt_copy_name(extension);
    // A failure here stops the opening, before a later write could replace the one remaining
    // original.
    if (auto copied = platform::fs::write_file_atomic(copy_path, text); !copied) {
        return fail(
            fmt::format("Failed to back up corrupt prompt queue store after parse error ({}): {}",
                        why, copied.error()));
    }
    TARN_LOG_WARN(kLogTarget,
                  "[turn-queue] prompt queue store did not parse ({}); kept a copy at {}", why,
                  copy_path.string());
    return {};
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
    // The error_code overload reports trouble without throwing, and a folder that already exists
    // is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail(fmt::format("Failed to create app data directory: {}", error.message()));
    }
    // The clock is copied here because it is needed again for the core built from the saved
    // queues.
    TurnQueueManager manager(folder / kStoreFileName, TurnQueueCore(clock));
    platform::fs::remove_stale_temporaries(manager.file_path_);
    platform::fs::remove_stale_temporaries(manager.log_path());
    TARN_TRY(text, read_utf8_if_exists(manager.file_path_));
    PersistedTurnQueues saved;
    if (text) {
        auto parsed = parse_store_file(*text);
        if (parsed) {
            saved = std::move(*parsed);
        } else {
            // After the copy is made, saved is still empty, so loading goes on with no prompts
            // from the file.
            TARN_CHECK(copy_aside(folder, "json", *text, parsed.error()));
        }
    }
    const std::string store_text = text.value_or("");
    // Built from the text as read, even if it did not parse, because a log is matched to the file
    // text it follows.
    manager.log_header_ = render_log_header(store_text);
    TARN_TRY(log, read_utf8_if_exists(manager.log_path()));
    // With no log, log_size_ keeps its initial 0, and the first append writes the header too.
    if (!log) {
        manager.core_ = TurnQueueCore::from_persisted(std::move(saved), std::move(clock));
        return manager;
    }
    const auto replayed = replay_change_log(*log, store_text, saved);
    // The copy has to be made before write_store below replaces the damaged log.
    if (replayed.damage) {
        TARN_CHECK(copy_aside(folder, "log", *log, *replayed.damage));
    }
    if (replayed.torn_tail) {
        TARN_LOG_WARN(kLogTarget, "[turn-queue] left out a change whose write was cut short");
    }
    manager.log_size_ = log->size();
    // A log with nothing to apply and nothing to drop is kept, and new lines continue at its end.
    if (replayed.applied > 0 || replayed.stale || replayed.damage || replayed.torn_tail) {
        if (auto compacted = manager.write_store(saved); !compacted) {
            // The next change compacts first.
            TARN_LOG_WARN(kLogTarget, "[turn-queue] {}", compacted.error());
            manager.log_size_.reset();
        }
    }
    // saved is moved from here, so this must follow write_store, which still reads it.
    manager.core_ = TurnQueueCore::from_persisted(std::move(saved), std::move(clock));
    return manager;
}

Status TurnQueueManager::compact() {
    return write_store(core_.persisted());
}

Status TurnQueueManager::write_store(const PersistedTurnQueues& saved) {
    // Rendered before any file is touched, so a failure here leaves the old store and its log in
    // place as a pair.
    auto text = render_store_file(saved);
    if (!text) {
        return fail(fmt::format("Failed to serialize prompt queues: {}", text.error()));
    }
    // The store goes first. If the process stops before the log is replaced, the new store already
    // contains the old log's changes, and that log no longer matches it.
    if (auto written = platform::fs::write_file_atomic(file_path_, *text); !written) {
        return fail(fmt::format("Failed to save prompt queues: {}", written.error()));
    }
    // Until the log is replaced, its header names the old text: it is then left unread.
    log_header_ = render_log_header(*text);
    if (auto started = platform::fs::write_file_atomic(log_path(), log_header_); !started) {
        log_size_.reset();
        return fail(fmt::format("Failed to save prompt queues: {}", started.error()));
    }
    log_size_ = log_header_.size();
    return {};
}

Status TurnQueueManager::log_change(const std::string& conversation_id,
                                    const TurnQueueCore& changed) {
    const auto* after = changed.find(conversation_id);
    // The operation never created a state for this conversation, so there is nothing to save.
    if (after == nullptr) {
        return {};
    }
    const auto change = change_between(conversation_id, core_.find(conversation_id), *after);
    // The saved lists are the same as before, for example when just the active turn changed, so
    // nothing is written.
    if (!change) {
        return {};
    }
    auto line = render_change(*change);
    if (!line) {
        return fail(fmt::format("Failed to serialize prompt queues: {}", line.error()));
    }
    return append_to_log(*line);
}

Status TurnQueueManager::append_to_log(std::string_view line) {
    // Compacting writes the live core, which does not hold the new change yet, so the line must
    // still be appended afterwards.
    if (!log_size_) {
        // The last compaction failed: what the log holds is not known.
        TARN_CHECK(compact());
    }
    // An absent log gets its header in the same write. With a 40-byte header and a 100-byte line,
    // the first append writes 140 bytes at offset 0, and the next line starts at 140.
    const std::string bytes =
        *log_size_ == 0 ? log_header_ + std::string(line) : std::string(line);
    // A failed append is cut back, or else cut off by the next one, which starts at `log_size_`.
    if (auto appended = platform::fs::append_synced(log_path(), *log_size_, bytes); !appended) {
        return fail(fmt::format("Failed to save prompt queues: {}", appended.error()));
    }
    *log_size_ += bytes.size();
    return {};
}

void TurnQueueManager::compact_if_long() {
    // Called after the change was adopted, so the rewritten store includes it. An unknown length
    // is skipped here, since the next append compacts anyway.
    if (log_size_ && *log_size_ > kCompactAfterBytes) {
        // The change is on disk already; a failed compaction only leaves the log long.
        if (auto compacted = compact(); !compacted) {
            TARN_LOG_WARN(kLogTarget, "[turn-queue] {}", compacted.error());
        }
    }
}

} // namespace tarn::turns::queue
