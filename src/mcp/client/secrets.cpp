/*
 * Keeps one map of secret strings per server id and kind in the system's secure storage, and
 * reports storage and parse failures as error texts. The load, save and delete functions first
 * open the entry for the trimmed id, then hand it to the matching function that works on an open
 * entry. The coroutine versions wrap these blocking calls in a lambda for
 * run_secure_storage_operation, so that callers on the runtime can await them. No map or entry is
 * cached here, so each operation opens its entry anew.
 */
#include "mcp/client/secrets.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/keychain/secure_storage.hpp"
#include "platform/text/ascii.hpp"
#include "product/identity.hpp"

namespace tarn::mcp::client {

namespace {

namespace asio = boost::asio;
using platform::keychain::Entry;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;

std::string operation_name(SecretKind kind) {
    return fmt::format("MCP server {}", kind.label);
}

} // namespace

std::string mcp_secrets_service() {
    return fmt::format("{}.mcp", product::kJoinedProductId);
}

// The account is the trimmed id with the suffix appended, so " git " and "git" share their
// entries: "git" for headers and "git:env" for environment variables. An id of blanks is refused,
// or its secrets would be filed under the suffix alone.
Result<Entry> entry_for_account(std::string_view server_id, std::string_view account_suffix) {
    const auto id = platform::text::trim(server_id);
    if (id.empty()) {
        return fail("MCP server id is required");
    }
    auto entry = Entry::open(mcp_secrets_service(), fmt::format("{}{}", id, account_suffix));
    if (!entry) {
        return fail(fmt::format("Failed to open secure storage entry: {}", entry.error()));
    }
    return std::move(*entry);
}

Result<StringMap> load_secret_map(const Entry& entry, std::string_view label) {
    auto stored = entry.get_password();
    if (!stored) {
        return fail(fmt::format("Failed to load MCP server {}: {}", label, stored.error()));
    }
    // There are two layers: the outer result has failed above if the storage did, while the inner
    // optional is empty when no entry exists, which counts as having no secrets.
    if (!*stored) {
        return StringMap{};
    }
    auto parsed = json::parse_bounded(**stored);
    if (!parsed) {
        return fail(
            fmt::format("Failed to parse stored MCP {}: {}", label, parsed.error().message));
    }
    auto map = json::read<StringMap>(*parsed);
    if (!map) {
        return fail(fmt::format("Failed to parse stored MCP {}: {}", label, map.error()));
    }
    return std::move(*map);
}

Status delete_secret_map(const Entry& entry, std::string_view label) {
    auto deleted = entry.delete_password();
    if (!deleted) {
        return fail(fmt::format("Failed to delete MCP server {}: {}", label, deleted.error()));
    }
    return {};
}

Status save_secret_map(const Entry& entry, const StringMap& map, std::string_view label) {
    // An empty map is never written as "{}"; the missing entry stands for it, and load_secret_map
    // reads that back as an empty map.
    if (map.empty()) {
        return delete_secret_map(entry, label);
    }
    const std::string text = to_json_text(json::write(map));
    auto saved = entry.set_password(text);
    if (!saved) {
        return fail(fmt::format("Failed to save MCP server {}: {}", label, saved.error()));
    }
    return {};
}

Result<StringMap> load_secrets(std::string_view server_id, SecretKind kind) {
    TARN_TRY(entry, entry_for_account(server_id, kind.account_suffix));
    return load_secret_map(entry, kind.label);
}

Status save_secrets(std::string_view server_id, const StringMap& map, SecretKind kind) {
    TARN_TRY(entry, entry_for_account(server_id, kind.account_suffix));
    auto saved = save_secret_map(entry, map, kind.label);
    // Only a failed delete gets past this line; a failed write of a non-empty map is returned at
    // once.
    if (saved || !map.empty()) {
        return saved;
    }
    // The second attempt opens the entry afresh instead of reusing the one whose delete failed.
    TARN_TRY(again, entry_for_account(server_id, kind.account_suffix));
    return delete_secret_map(again, kind.label);
}

Status delete_secrets(std::string_view server_id, SecretKind kind) {
    TARN_TRY(entry, entry_for_account(server_id, kind.account_suffix));
    return delete_secret_map(entry, kind.label);
}

asio::awaitable<Result<StringMap>> run_load_secrets(Runtime& runtime, std::string server_id,
                                                    SecretKind kind) {
    const auto name = operation_name(kind);
    // The lambda owns the id, because load_secrets takes only a view and the string must stay
    // valid while the operation runs.
    auto operation = [server_id = std::move(server_id), kind] {
        return load_secrets(server_id, kind);
    };
    co_return co_await run_secure_storage_operation(runtime, name, std::move(operation));
}

asio::awaitable<Status> run_save_secrets(Runtime& runtime, std::string server_id, StringMap map,
                                         SecretKind kind) {
    const auto name = operation_name(kind);
    auto operation = [server_id = std::move(server_id), map = std::move(map), kind] {
        return save_secrets(server_id, map, kind);
    };
    co_return co_await run_secure_storage_operation(runtime, name, std::move(operation));
}

asio::awaitable<Status> run_delete_secrets(Runtime& runtime, std::string server_id,
                                           SecretKind kind) {
    const auto name = operation_name(kind);
    auto operation = [server_id = std::move(server_id), kind] {
        return delete_secrets(server_id, kind);
    };
    co_return co_await run_secure_storage_operation(runtime, name, std::move(operation));
}

} // namespace tarn::mcp::client
