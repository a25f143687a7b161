#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// Model listings and probes of local model servers over plain HTTP; each call uses a client of
// its own and logs to local-ai.log.
namespace tarn::local_ai {

inline constexpr std::string_view kOllamaBaseUrl = "http://127.0.0.1:11434";
inline constexpr std::string_view kVeskBaseUrl = "http://127.0.0.1:11964";
inline constexpr std::string_view kLlamacppBaseUrl = "http://127.0.0.1:11454";

// Surrounding white space and every trailing "/" removed.
std::string normalize_base_url(std::string_view base_url);

// The string "name" of each element of "models", sorted by bytes; others skipped.
std::vector<std::string> parse_models(const Json& listing);
// The same with "id" of each element of "data".
std::vector<std::string> parse_openai_models(const Json& listing);

// GET {base}/api/tags within 3 s. Errors: "Cannot connect to Ollama at {base}. Make sure Ollama
// is running (ollama serve).", "Request to Ollama at {base} failed: {cause}", "Ollama error
// {status line}: {body}", "Failed to decode Ollama response from {base}: {cause}".
boost::asio::awaitable<Result<std::vector<std::string>>>
list_ollama_models(platform::runtime::Runtime& runtime, std::string base_url);

// GET {base}/v1/models within 5 s, with the same errors worded for `label`.
boost::asio::awaitable<Result<std::vector<std::string>>>
list_openai_compatible_models(platform::runtime::Runtime& runtime, std::string base_url,
                              std::string label);

// GET {path} of the managed Ollama port within 2 s; none unless the body is one JSON value.
boost::asio::awaitable<std::optional<Json>> fetch_ollama_json(platform::runtime::Runtime& runtime,
                                                              std::string path);

// Whether anything answers GET /api/tags on port 11434 within 2 s, whatever its status.
boost::asio::awaitable<bool> is_ollama_service_reachable(platform::runtime::Runtime& runtime);
// Whether the OpenAI-compatible listing of port 11454 succeeds.
boost::asio::awaitable<bool> is_llamacpp_service_reachable(platform::runtime::Runtime& runtime);

} // namespace tarn::local_ai
