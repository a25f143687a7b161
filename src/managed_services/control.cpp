/*
 * Dispatches one action to the service that owns the id. Vuvaviz and web search have synchronous
 * control functions, which are passed to run_blocking; semantic search, data protection and local
 * AI are awaited directly. An id that matches none of the four literals is resolved as a local AI
 * provider, and fails if it is not one.
 */
#include "managed_services/control.hpp"

#include <fmt/format.h>

#include "local_ai/managed_service_info.hpp"
#include "managed_services/local_ai_actions.hpp"
#include "managed_services/semantic_search_service.hpp"
#include "managed_services/vuvaviz_actions.hpp"
#include "managed_services/web_search_actions.hpp"
#include "platform/try.hpp"
#include "policies/data_protection/install.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceAction;
using service_records::ManagedServiceControlResult;

namespace asio = boost::asio;

asio::awaitable<Result<ManagedServiceControlResult>>
control_managed_service(platform::shell::AppHandle app,
                        std::shared_ptr<containers::runtime::ContainerRuntime> containers,
                        std::shared_ptr<policies::network::NetworkGuardState> guard,
                        std::string service_id, ManagedServiceAction action) {
    auto& runtime = app.runtime();
    if (service_id == "vuvaviz") {
        // Capturing by reference relies on run_blocking resuming this coroutine only after the
        // lambda has finished: containers, guard and action live in the coroutine frame, and the
        // shared pointers there keep their objects alive meanwhile.
        co_return co_await runtime.run_blocking(
            [&] { return control_vuvaviz_service(*containers, *guard, action); });
    }
    if (service_id == "web-search") {
        const auto service = web::search_service::default_web_search_service();
        co_return co_await runtime.run_blocking(
            [&] { return control_web_search_service(service, action); });
    }
    if (service_id == "semantic-search") {
        co_return co_await control_semantic_search(app, action);
    }
    if (service_id == "data-protection") {
        co_return co_await policies::data_protection::control_managed_service(app, action);
    }
    TARN_CO_TRY(kind, local_ai::provider_type_for_managed_service_id(service_id));
    // The id is valid, so the lookup above accepts it; this check stops MLX before any install,
    // start or removal is tried.
    if (kind == local_ai::LocalAIProviderType::Mlx) {
        co_return fail(fmt::format("{} is not supported on this machine.", service_id));
    }
    co_return co_await control_managed_local_ai_service(std::move(app), std::move(service_id), kind,
                                                        action);
}

} // namespace tarn::managed_services
