#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "local_ai/detection.hpp"
#include "local_ai/models.hpp"
#include "platform/json/record.hpp"
#include "platform/runtime/runtime.hpp"

// Listing and removing the llama.cpp models, keeping the running server in line.
namespace tarn::local_ai {

struct LocalAIModelRemovalResult {
    LocalAIProviderType provider_type = LocalAIProviderType::Llamacpp;
    std::string model;
    bool removed = false;
    std::string message;
    LocalAIStatus status;
};

LocalAIManagedModelList list_local_ai_models();

// Removes the model the request names; then restarts our answering server on the models left,
// or stops it when none is left. Errors: the removal's, the start's or the stop's.
boost::asio::awaitable<Result<LocalAIModelRemovalResult>>
remove_local_ai_model(platform::runtime::Runtime& runtime, std::string model);

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::LocalAIModelRemovalResult, provider_type, model, removed, message,
                 status);
