/*
 * Puts an extension into the chat database as if it had been installed, by writing the settings
 * rows directly. Each file gets a row of its own, an index row lists the files, and a registry row
 * holds the manifest with its permissions granted. The file and index keys are built from the same
 * encoded id, which is what ties them together.
 */
#include "installed_extension.hpp"

#include <cctype>
#include <string_view>

#include <fmt/format.h>

#include "platform/encoding/base64.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kNow = "2026-01-02T03:04:05.000Z";

// Makes an SQL string literal by doubling single quotes: it's becomes 'it''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A key part as the window's package store writes it (encodeURIComponent).
std::string key_part(std::string_view text) {
    static constexpr std::string_view kKept = "-_.!~*'()";
    std::string out;
    // Goes byte by byte as unsigned char, since isalnum is undefined for negative values. "a/b"
    // becomes "a%2Fb" and é becomes "%C3%A9"; a colon is encoded too, so the one between id and
    // path stays unambiguous.
    for (unsigned char c : text) {
        if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Replaces the value when the key exists, so storing the same extension twice does not fail.
void put_setting(testing::ChatSession& chat, const std::string& key, const Json& value) {
    chat.execute(fmt::format("INSERT INTO settings (key, value) VALUES ({}, {}) ON CONFLICT(key) "
                             "DO UPDATE SET value = excluded.value",
                             quoted(key), quoted(to_json_text(value))));
}

} // namespace

// The entry is fixed to main.js, whatever files are stored with the manifest.
Json test_manifest(const std::string& id, const std::string& name, const std::string& description,
                   const Json& permissions) {
    return {{"manifestVersion", 1},
            {"id", id},
            {"name", name},
            {"version", "1.0.0"},
            {"description", description},
            {"compatibility", {{"extensionApi", "^1.0.0"}}},
            {"entry", "main.js"},
            {"permissions", permissions}};
}

void store_installed_extension(testing::ChatSession& chat, const Json& manifest,
                               const std::vector<PackageText>& files) {
    const std::string id = manifest["id"].get<std::string>();
    Json grants = Json::array();
    for (const auto& permission : manifest["permissions"]) {
        grants.push_back({{"id", permission}, {"required", true}, {"source", "install"},
                          {"state", "granted"}, {"requestedAt", kNow}, {"updatedAt", kNow}});
    }
    Json index_files = Json::array();
    std::size_t total = 0;
    for (const auto& [path, text] : files) {
        index_files.push_back({{"path", path}, {"byteLength", text.size()}});
        // Counts the raw bytes, not the longer base64 text: "hello" adds 5, not 8.
        total += text.size();
        put_setting(chat, "extensions.package.file.v1." + key_part(id) + ":" + key_part(path),
                    {{"extensionId", id},
                     {"storedAt", kNow},
                     {"path", path},
                     {"dataBase64", platform::encoding::encode_base64(text)}});
    }
    put_setting(chat, "extensions.package.index.v1." + key_part(id),
                {{"extensionId", id}, {"storedAt", kNow}, {"totalBytes", total}, {"files", index_files}});
    const Json record = {{"id", id},
                         {"manifest", manifest},
                         {"enabled", true},
                         {"trustLevel", "local-unsigned"},
                         {"installSource", {{"kind", "zip"}}},
                         {"permissions", grants},
                         {"installedAt", kNow},
                         {"updatedAt", kNow},
                         {"packageUpdatedAt", kNow}};
    // Writes a registry holding this one record, so a second call drops an extension stored
    // earlier from the registry while its file and index rows remain.
    put_setting(chat, "extensions.registry.v1", {{"version", 1}, {"extensions", Json::array({record})}});
}

} // namespace tarn::e2e
