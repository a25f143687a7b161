#include "turns/checkpoints/store.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::turns::checkpoints {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexFile = "index.json";

bool is_kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

} // namespace

Result<std::string> sanitize_id_component(std::string_view id) {
    std::string kept;
    std::copy_if(id.begin(), id.end(), std::back_inserter(kept), is_kept);
    if (kept.empty()) {
        return fail("invalid checkpoint id");
    }
    return kept;
}

Result<fs::path> turn_dir(const platform::shell::AppPaths& paths, std::string_view conversation_id,
                          std::string_view turn_id) {
    auto base = paths.app_config_dir();
    if (!base) {
        base = paths.app_data_dir();
    }
    if (!base) {
        return fail("Failed to resolve checkpoint directory: no home directory is known");
    }
    TARN_TRY(conversation, sanitize_id_component(conversation_id));
    TARN_TRY(turn, sanitize_id_component(turn_id));
    return *base / "turn-checkpoints" / conversation / turn;
}

CheckpointIndex read_index(const fs::path& turn_directory) {
    auto text = platform::fs::read_file_if_exists(turn_directory / kIndexFile);
    if (!text || !*text) {
        return {};
    }
    auto parsed = json::parse_strict(**text);
    if (!parsed) {
        return {};
    }
    auto index = json::read<CheckpointIndex>(*parsed);
    // The index is an object; the record reader's positional form does not apply here.
    if (!index || !parsed->is_object()) {
        return {};
    }
    return std::move(*index);
}

Status write_index(const fs::path& turn_directory, const CheckpointIndex& index) {
    std::string text;
    try {
        text = json::write(index).dump();
    } catch (const Json::exception& error) {
        return fail(fmt::format("Failed to encode checkpoint index: {}", error.what()));
    }
    if (auto written = platform::fs::write_file_atomic(turn_directory / kIndexFile, text);
        !written) {
        return fail(fmt::format("Failed to write checkpoint index: {}", written.error()));
    }
    return {};
}

void prune_old_turns(const fs::path& conversation_directory) {
    struct Turn {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Turn> turns;
    std::error_code error;
    for (fs::directory_iterator it(conversation_directory, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code entry_error;
        if (!it->is_directory(entry_error) || entry_error) {
            continue;
        }
        const auto modified = fs::last_write_time(it->path(), entry_error);
        if (!entry_error) {
            turns.push_back({it->path(), modified});
        }
    }
    if (error || turns.size() <= kTurnsKeptPerConversation) {
        return;
    }
    std::stable_sort(turns.begin(), turns.end(),
                     [](const Turn& a, const Turn& b) { return a.modified < b.modified; });
    const std::size_t excess = turns.size() - kTurnsKeptPerConversation;
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code ignored;
        fs::remove_all(turns[i].path, ignored);
    }
}

} // namespace tarn::turns::checkpoints
