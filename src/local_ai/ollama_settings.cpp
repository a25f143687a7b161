/*
 * Keeps the user's server tuning in a JSON file and turns it into environment variables. Values
 * are checked on saving, not on loading, so a file edited by hand reaches the server with its
 * values as they stand. An unset field means no opinion: it is left out of the variables, with
 * flash attention as the one exception.
 */
#include "local_ai/ollama_settings.hpp"

#include <system_error>

#include <fmt/format.h>

#include "local_ai/paths.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

namespace {

// The test sees the trimmed text, and the trimmed text is what is kept: " q8_0 " becomes "q8_0".
// "Q8_0" is dropped, as the comparison is case-sensitive.
std::optional<std::string> trimmed_if(const std::optional<std::string>& text, auto keep) {
    if (!text) {
        return std::nullopt;
    }
    std::string trimmed(platform::text::trim_unicode_whitespace(*text));
    return keep(trimmed) ? std::optional(std::move(trimmed)) : std::nullopt;
}

// A value too small is unset, not raised to the limit: with a least of 256, 255 becomes unset and
// 256 stays.
std::optional<std::uint32_t> at_least(std::optional<std::uint32_t> value, std::uint32_t least) {
    return value && *value >= least ? value : std::nullopt;
}

} // namespace

std::filesystem::path ollama_runtime_settings_path() {
    return get_local_ai_dir() / "runtime-settings.json";
}

OllamaRuntimeSettings load_ollama_runtime_settings() {
    auto text = platform::fs::read_file(ollama_runtime_settings_path());
    if (!text) {
        return {};
    }
    auto value = json::parse_strict(*text);
    // Settings are optional, so a file that is missing or malformed yields the defaults and does
    // not keep the server from starting.
    if (!value || !value->is_object()) {
        return {};
    }
    auto settings = json::read<OllamaRuntimeSettings>(*value);
    return settings ? *settings : OllamaRuntimeSettings{};
}

// Answers the cleaned record, so the caller sees what was stored and not what it passed in.
Result<OllamaRuntimeSettings> save_ollama_runtime_settings(OllamaRuntimeSettings settings) {
    settings.kv_cache_type = trimmed_if(settings.kv_cache_type, [](const std::string& type) {
        return type == "f16" || type == "q8_0" || type == "q4_0";
    });
    settings.keep_alive =
        trimmed_if(settings.keep_alive, [](const std::string& text) { return !text.empty(); });
    settings.context_length = at_least(settings.context_length, 256);
    settings.max_loaded_models = at_least(settings.max_loaded_models, 1);
    settings.num_parallel = at_least(settings.num_parallel, 1);
    const auto path = ollama_runtime_settings_path();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return fail(fmt::format("Failed to save Local AI settings: {}", error.message()));
    }
    if (auto written = platform::fs::write_file_atomic(path, json::write(settings).dump(2));
        !written) {
        return fail(fmt::format("Failed to save Local AI settings: {}", written.error()));
    }
    return settings;
}

std::vector<std::pair<std::string, std::string>>
ollama_runtime_env_vars(const OllamaRuntimeSettings& settings) {
    // Comparing an optional with false is true only when it holds false, so an unset choice gives
    // "1" just as true does.
    std::vector<std::pair<std::string, std::string>> variables{
        {"OLLAMA_FLASH_ATTENTION", settings.flash_attention == false ? "0" : "1"}};
    // Takes numbers and texts alike: a context length of 8192 adds OLLAMA_CONTEXT_LENGTH=8192, and
    // an unset one adds nothing.
    const auto add = [&](const char* name, const auto& value) {
        if (value) {
            variables.emplace_back(name, fmt::format("{}", *value));
        }
    };
    add("OLLAMA_CONTEXT_LENGTH", settings.context_length);
    add("OLLAMA_KV_CACHE_TYPE", settings.kv_cache_type);
    add("OLLAMA_KEEP_ALIVE", settings.keep_alive);
    add("OLLAMA_MAX_LOADED_MODELS", settings.max_loaded_models);
    add("OLLAMA_NUM_PARALLEL", settings.num_parallel);
    return variables;
}

} // namespace tarn::local_ai
