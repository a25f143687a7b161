/*
 * Lists the files that make up the model bundle and builds their local paths and download
 * addresses. asset_table prefers rows from a JSON file named in the environment and falls back to
 * the built-in ones, reading the environment again on each call. The directory functions all start
 * from service_root_dir and only compute paths.
 */
#include "policies/data_protection/layout.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/shell/platform_paths.hpp"

namespace tarn::policies::data_protection {

namespace {

std::vector<AssetSpec> built_in_assets() {
    std::vector<AssetSpec> assets;
    for (const char* path :
         {"config.json", "tokenizer.json", "tokenizer_config.json", "viterbi_calibration.json",
          "onnx/model_q4f16.onnx", "onnx/model_q4f16.onnx_data"}) {
        // These rows have neither size nor digest, so pinned() is false and expected_digest()
        // gives nullopt until both are filled in.
        assets.push_back({path, std::nullopt, std::nullopt});
    }
    return assets;
}

std::optional<std::vector<AssetSpec>> assets_from_environment() {
    const char* file = std::getenv(kAssetTableVariable);
    if (file == nullptr || *file == '\0') {
        return std::nullopt;
    }
    const auto text = platform::fs::read_file(file);
    // The default ParseResult only gives the expression a value when the read failed; the next
    // test looks at text first.
    const auto parsed = text ? json::parse_bounded(*text) : json::ParseResult<Json>();
    if (!text || !parsed || !parsed->is_array()) {
        return std::nullopt;
    }
    std::vector<AssetSpec> assets;
    for (const Json& row : *parsed) {
        AssetSpec asset{row.value("path", std::string()), std::nullopt, std::nullopt};
        // A size that is negative, fractional or not a number stays unset, and the row is still
        // kept.
        if (const auto size = row.find("size"); size != row.end() && size->is_number_unsigned()) {
            asset.size = size->get<std::uint64_t>();
        }
        if (const auto sha = row.find("sha256"); sha != row.end() && sha->is_string()) {
            asset.sha256 = sha->get<std::string>();
        }
        assets.push_back(std::move(asset));
    }
    return assets;
}

} // namespace

std::optional<models::bundles::ExpectedDigest> AssetSpec::expected_digest() const {
    using models::bundles::DigestKind;
    if (sha256) {
        return models::bundles::ExpectedDigest{DigestKind::Sha256, *sha256};
    }
    if (git_blob_id) {
        return models::bundles::ExpectedDigest{DigestKind::GitBlob, *git_blob_id};
    }
    return std::nullopt;
}

std::vector<AssetSpec> asset_table() {
    if (auto injected = assets_from_environment()) {
        return std::move(*injected);
    }
    return built_in_assets();
}

std::filesystem::path service_root_dir() {
    std::error_code ignored;
    // The argument of value_or is evaluated even when the home directory is known, so the
    // error_code overload keeps a failing temporary directory lookup from throwing.
    const std::filesystem::path home =
        platform::shell::user_home_dir().value_or(std::filesystem::temp_directory_path(ignored));
    return home / ".vesktarn" / "data-protection";
}

std::filesystem::path bundle_dir() {
    return service_root_dir() / "openai-privacy-filter" / std::string(kVariant);
}

std::filesystem::path staging_root_dir() {
    return service_root_dir() / "staging";
}

std::string asset_url(std::string_view hub_base, std::string_view revision,
                      std::string_view relative_path) {
    // kHubPath brings its own leading slash, so bases "hub", "hub/" and "hub//" all give the same
    // address.
    while (hub_base.ends_with('/')) {
        hub_base.remove_suffix(1);
    }
    return fmt::format("{}{}/{}/{}", hub_base, kHubPath, revision, relative_path);
}

} // namespace tarn::policies::data_protection
