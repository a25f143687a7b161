#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// Chat requests the interface sends to an Ollama server through the backend.
namespace tarn::local_ai {

// POSTs `request` unchanged to {base}/api/chat, with no time limit, and answers the whole body
// as one JSON value. Errors as the Ollama listing's, plus "Failed to decode Ollama response from
// {base}: {cause}" for an answer that is not one JSON document.
boost::asio::awaitable<Result<Json>> chat_ollama(platform::runtime::Runtime& runtime,
                                                 std::string base_url, Json request);

} // namespace tarn::local_ai
