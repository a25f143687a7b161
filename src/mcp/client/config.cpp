#include "mcp/client/config.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/json/record.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::mcp::client {

namespace {

using platform::text::trim_unicode_whitespace;

constexpr std::array<const char*, 14> kKeys = {"id",
                                               "name",
                                               "transport",
                                               "enabled",
                                               "command",
                                               "args",
                                               "cwd",
                                               "install_path",
                                               "env",
                                               "env_keys",
                                               "has_secure_env",
                                               "url",
                                               "headers",
                                               "has_secure_headers"};

Result<McpTransport> read_transport(const Json& value) {
    if (value.is_object()) {
        // The tagged form: one member named after the variant, holding null.
        if (value.size() != 1 || !value.begin().value().is_null()) {
            return fail("invalid type: map, expected `stdio` or `http`");
        }
        return read_transport(Json(value.begin().key()));
    }
    if (!value.is_string()) {
        return fail(json::mismatch(value, "`stdio` or `http`"));
    }
    const auto text = value.get<std::string>();
    if (text == "stdio") {
        return McpTransport::Stdio;
    }
    if (text == "http") {
        return McpTransport::StreamableHttp;
    }
    return fail(fmt::format("unknown variant `{}`, expected `stdio` or `http`", text));
}

// Reads one member into `target` when present; a missing member keeps the default.
template <class T> Status read_member(const Json* value, T& target) {
    if (value == nullptr) {
        return {};
    }
    if constexpr (std::is_same_v<T, McpTransport>) {
        TARN_TRY(transport, read_transport(*value));
        target = transport;
        return {};
    } else {
        return json::read_into(*value, target);
    }
}

template <class Lookup> Result<McpServerConfig> read_fields(Lookup&& lookup) {
    McpServerConfig config;
    for (const char* key : {"id", "name"}) {
        if (lookup(key) == nullptr) {
            return fail(fmt::format("missing field `{}`", key));
        }
    }
    TARN_CHECK(read_member(lookup("id"), config.id));
    TARN_CHECK(read_member(lookup("name"), config.name));
    TARN_CHECK(read_member(lookup("transport"), config.transport));
    TARN_CHECK(read_member(lookup("enabled"), config.enabled));
    TARN_CHECK(read_member(lookup("command"), config.command));
    TARN_CHECK(read_member(lookup("args"), config.args));
    TARN_CHECK(read_member(lookup("cwd"), config.cwd));
    TARN_CHECK(read_member(lookup("install_path"), config.install_path));
    TARN_CHECK(read_member(lookup("env"), config.env));
    TARN_CHECK(read_member(lookup("env_keys"), config.env_keys));
    TARN_CHECK(read_member(lookup("has_secure_env"), config.has_secure_env));
    TARN_CHECK(read_member(lookup("url"), config.url));
    TARN_CHECK(read_member(lookup("headers"), config.headers));
    TARN_CHECK(read_member(lookup("has_secure_headers"), config.has_secure_headers));
    return config;
}

std::vector<std::string> with_env_names(std::vector<std::string> names, const StringMap& env) {
    for (const auto& [name, value] : env) {
        names.push_back(name);
    }
    return normalize_env_keys(names);
}

} // namespace

Result<McpServerConfig> read_server_config(const Json& value) {
    if (value.is_object()) {
        return read_fields([&](const char* key) -> const Json* {
            auto found = value.find(key);
            return found == value.end() ? nullptr : &*found;
        });
    }
    if (value.is_array()) {
        if (value.size() < 2 || value.size() > kKeys.size()) {
            return fail(fmt::format("invalid length {}, expected 2 to {} elements", value.size(),
                                    kKeys.size()));
        }
        return read_fields([&](const char* key) -> const Json* {
            const auto position = static_cast<std::size_t>(
                std::find_if(kKeys.begin(), kKeys.end(),
                             [&](const char* k) { return std::string_view(k) == key; }) -
                kKeys.begin());
            return position < value.size() ? &value[position] : nullptr;
        });
    }
    return fail(json::mismatch(value, "struct McpServerConfig"));
}

Json write_server_config(const McpServerConfig& config) {
    return Json{
        {"id", config.id},
        {"name", config.name},
        {"transport", config.transport == McpTransport::Stdio ? "stdio" : "http"},
        {"enabled", config.enabled},
        {"command", config.command},
        {"args", json::write(config.args)},
        {"cwd", json::write(config.cwd)},
        {"install_path", json::write(config.install_path)},
        {"env", json::write(config.env)},
        {"env_keys", json::write(config.env_keys)},
        {"has_secure_env", config.has_secure_env},
        {"url", json::write(config.url)},
        {"headers", json::write(config.headers)},
        {"has_secure_headers", config.has_secure_headers},
    };
}

std::vector<std::string> normalize_env_keys(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        const auto trimmed = trim_unicode_whitespace(name);
        if (!trimmed.empty()) {
            kept.emplace_back(trimmed);
        }
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

bool is_valid_env_name(const std::string& name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.empty() || !(letter(name[0]) || name[0] == '_')) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

namespace {

std::string invalid_env_name_message(const std::string& name) {
    return fmt::format("Invalid MCP env var name '{}'. Use letters, numbers, and underscores, "
                       "starting with a letter or underscore.",
                       name);
}

} // namespace

Status validate_env_map(const StringMap& env) {
    for (const auto& [name, value] : env) {
        if (!is_valid_env_name(name)) {
            return fail(invalid_env_name_message(name));
        }
        if (value.find('\0') != std::string::npos) {
            return fail(fmt::format("Invalid MCP env value for '{}'.", name));
        }
    }
    return {};
}

McpServerConfig McpServerConfig::redacted() const {
    McpServerConfig copy = *this;
    if (!env.empty()) {
        copy.env_keys = with_env_names(env_keys, env);
        copy.has_secure_env = true;
        copy.env.clear();
    } else {
        copy.env_keys = normalize_env_keys(env_keys);
        copy.has_secure_env = has_secure_env || !copy.env_keys.empty();
    }
    if (!headers.empty()) {
        copy.has_secure_headers = true;
        copy.headers.clear();
    }
    return copy;
}

Status McpServerConfig::hydrate_env_from_secure_store(const StringMap& secure_env) {
    env_keys = with_env_names(env_keys, env);
    std::vector<std::string> missing;
    for (const auto& key : env_keys) {
        if (!is_valid_env_name(key)) {
            return fail(invalid_env_name_message(key));
        }
        if (env.contains(key)) {
            continue;
        }
        if (auto found = secure_env.find(key); found != secure_env.end()) {
            env.emplace(key, found->second);
        } else {
            missing.push_back(key);
        }
    }
    if (!missing.empty()) {
        return fail(fmt::format("Missing secure env values for MCP server '{}': {}", name,
                                fmt::join(missing, ", ")));
    }
    has_secure_env = !env_keys.empty();
    return {};
}

} // namespace tarn::mcp::client
