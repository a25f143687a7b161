#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/sqlite/connection.hpp"
#include "support/temp_dir.hpp"

namespace tarn::semantic::history_search::testing {

struct ChatRow {
    std::string id;
    std::string title;
    std::string updated_at = "2025-01-01T00:00:00.000Z";
    std::optional<std::string> pinned_at = std::nullopt;
    std::optional<std::string> folder_id = std::nullopt;
    std::optional<std::string> workspace_path = std::nullopt;
    std::string session_kind = "chat";
};

struct MessageRow {
    std::string id;
    std::string conversation_id;
    std::string role;
    std::string content;
    std::int64_t sequence = 1;
    std::string created_at = "2025-01-01T00:00:00.000Z";
    bool summary = false;
};

// A Davir refresh dispatch whose result names the conversation, written on `connection`.
void add_pulse_result(platform::sqlite::Connection& connection, const std::string& conversation_id);
// A Davir refresh dispatch with this result text, which may name no conversation.
void add_pulse_dispatch(platform::sqlite::Connection& connection, const std::string& dispatch_id,
                        const Json& result_json);

// An application database prepared as the app prepares it, in a temporary folder; chats and
// messages go in through the real tables and their search triggers.
class HistoryDb {
public:
    HistoryDb();

    const std::filesystem::path& file() const { return file_; }
    platform::sqlite::Connection& connection() { return connection_; }

    void add_chat(const ChatRow& chat);
    void add_message(const MessageRow& message);
    void add_folder(const std::string& id);
    // A Davir refresh dispatch whose result names the conversation.
    void add_pulse_result(const std::string& conversation_id);
    // A Davir refresh dispatch with this result text, which may name no conversation.
    void add_pulse_dispatch(const std::string& dispatch_id, const Json& result_json);
    void exec(const std::string& sql, const Json& values = Json::array());
    // SQLite's count of changes on the connection since it opened.
    int total_changes() const;

private:
    tarn::testing::TempDir dir_{"history-search"};
    std::filesystem::path file_;
    platform::sqlite::Connection connection_;
};

} // namespace tarn::semantic::history_search::testing
