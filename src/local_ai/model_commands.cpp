/*
 * Lists the llama.cpp models and removes one on request, after which the running server is
 * adjusted to the files left. Removal runs in a fixed order: delete the file, restart or stop the
 * server, then detect the status, so the answer describes the state after the change.
 */
#include "local_ai/model_commands.hpp"

#include "local_ai/http.hpp"
#include "local_ai/llamacpp_runtime.hpp"
#include "local_ai/paths.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;

// After a removal: our server serves only what is left, or stops when nothing is.
asio::awaitable<Status> bring_server_in_line(platform::runtime::Runtime& runtime) {
    // No temporaries beside the awaits: g++ 12 would destroy them twice.
    const bool answering = co_await is_llamacpp_service_reachable(runtime);
    // Read from disk after the deletion, so the removed model no longer counts.
    const bool models_left = !discover_llamacpp_models(get_llamacpp_models_dir()).empty();
    if (answering && models_left) {
        // The start writes the preset anew from the remaining files before it replaces the server.
        co_return co_await start_llamacpp_service(runtime);
    }
    const bool still_answering = co_await is_llamacpp_service_reachable(runtime);
    if (still_answering) {
        co_return co_await stop_llamacpp_service(runtime);
    }
    co_return Status{};
}

} // namespace

LocalAIManagedModelList list_local_ai_models() {
    return {LocalAIProviderType::Llamacpp, list_llamacpp_managed_models(get_llamacpp_models_dir())};
}

asio::awaitable<Result<LocalAIModelRemovalResult>>
remove_local_ai_model(platform::runtime::Runtime& runtime, std::string model) {
    TARN_CO_TRY(removed, remove_llamacpp_model_file(get_llamacpp_models_dir(), model));
    // When nothing matched, the server is left alone. When the file is gone but this step fails,
    // the caller gets the error although the removal stands.
    if (removed) {
        TARN_CO_CHECK(co_await bring_server_in_line(runtime));
    }
    // The model field repeats the request as given, not the id of the file it matched.
    LocalAIModelRemovalResult result{LocalAIProviderType::Llamacpp,
                                     model,
                                     removed,
                                     removed ? "Model removed."
                                             : "No matching local model was found.",
                                     {}};
    auto status = co_await detect_local_ai(runtime);
    result.status = std::move(status);
    co_return result;
}

} // namespace tarn::local_ai
