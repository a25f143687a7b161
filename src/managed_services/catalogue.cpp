/*
 * Answers which managed services exist and what state they are in. Four services have fixed
 * descriptors here, while the local AI entries come from the list of supported providers.
 * Snapshots for Vuvaviz, web search and data protection are built in functions passed to
 * run_blocking, and the coroutine awaits their results; semantic search and local AI supply
 * awaitable snapshots of their own. The single lookup tries the fixed ids first and treats any
 * other id as a local AI provider. The descriptor list and the snapshot list spell out their order
 * separately, so a new service has to be added to both.
 */
#include "managed_services/catalogue.hpp"

#include <fmt/format.h>

#include "local_ai/managed_service_info.hpp"
#include "local_ai/snapshot.hpp"
#include "managed_services/semantic_search_service.hpp"
#include "managed_services/vuvaviz_snapshot.hpp"
#include "platform/try.hpp"
#include "policies/data_protection/status.hpp"
#include "web/search_service/snapshot.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceDescriptor;
using service_records::ManagedServiceSnapshot;

namespace asio = boost::asio;
using containers::runtime::ContainerRuntime;

namespace {

// The fields are id, kind and display name. Ids are matched exactly, and control_managed_service
// compares against the same ids as literals, so a renamed id has to change there too.
const ManagedServiceDescriptor kDataProtection{"data-protection", "data_protection",
                                               "Data Protection"};
const ManagedServiceDescriptor kSemanticSearch{"semantic-search", "semantic_search",
                                               "Semantic Search"};
const ManagedServiceDescriptor kVuvaviz{"vuvaviz", "network_proxy", "Vuvaviz"};
const ManagedServiceDescriptor kWebSearch{"web-search", "search_engine", "Web Search"};

asio::awaitable<ManagedServiceSnapshot> vuvaviz(platform::runtime::Runtime& runtime,
                                                ContainerRuntime& containers) {
    // The lambda holds only a reference, so the caller has to keep the container runtime alive
    // until this await ends; both callers do so through a shared_ptr parameter in their own
    // coroutine frame.
    auto status = co_await runtime.run_blocking(
        [&containers] { return containers::runtime::vuvaviz_service_status(containers); });
    co_return vuvaviz_snapshot(std::move(status));
}

asio::awaitable<ManagedServiceSnapshot> web_search(platform::runtime::Runtime& runtime) {
    // Kept as a local in the coroutine frame because the lambda refers to it while the coroutine
    // is suspended.
    const auto service = web::search_service::default_web_search_service();
    co_return co_await runtime.run_blocking(
        [&service] { return web::search_service::managed_service_snapshot(service); });
}

asio::awaitable<ManagedServiceSnapshot> data_protection(platform::runtime::Runtime& runtime) {
    co_return co_await runtime.run_blocking(
        [] { return policies::data_protection::managed_service_snapshot(); });
}

} // namespace

std::vector<ManagedServiceDescriptor> list_managed_service_descriptors() {
    std::vector<ManagedServiceDescriptor> catalogue;
    for (const auto kind : local_ai::supported_managed_local_ai_provider_types()) {
        const auto info = local_ai::managed_service_info_for_provider(kind);
        catalogue.push_back({info.id, info.kind, info.name});
    }
    catalogue.insert(catalogue.end(), {kDataProtection, kSemanticSearch, kVuvaviz, kWebSearch});
    return catalogue;
}

asio::awaitable<Result<ManagedServiceSnapshot>>
managed_service_snapshot(const platform::shell::AppHandle& app, std::string service_id,
                         std::shared_ptr<ContainerRuntime> containers) {
    auto& runtime = app.runtime();
    if (service_id == kVuvaviz.id) {
        co_return co_await vuvaviz(runtime, *containers);
    }
    if (service_id == kWebSearch.id) {
        co_return co_await web_search(runtime);
    }
    if (service_id == kSemanticSearch.id) {
        co_return co_await semantic_search_snapshot(app);
    }
    if (service_id == kDataProtection.id) {
        co_return co_await data_protection(runtime);
    }
    // An id that names no provider returns its error here, before any state is read.
    TARN_CO_TRY(kind, local_ai::provider_type_for_managed_service_id(service_id));
    const auto supported = local_ai::supported_managed_local_ai_provider_types();
    // An id can resolve to a provider that the supported list leaves out. Refusing it keeps this
    // lookup to the same providers that the descriptor list offers.
    if (std::find(supported.begin(), supported.end(), kind) == supported.end()) {
        co_return fail(fmt::format("Unsupported managed service: {}", service_id));
    }
    co_return co_await local_ai::managed_local_ai_service_snapshot(runtime, kind);
}

asio::awaitable<std::vector<ManagedServiceSnapshot>>
list_managed_services(const platform::shell::AppHandle& app,
                      std::shared_ptr<ContainerRuntime> containers) {
    auto& runtime = app.runtime();
    // The snapshots are awaited one after another, so the total time is the sum of them all, and
    // the order of the push_back calls is the order of the result.
    auto snapshots = co_await local_ai::list_managed_local_ai_services(runtime);
    snapshots.push_back(co_await data_protection(runtime));
    snapshots.push_back(co_await semantic_search_snapshot(app));
    snapshots.push_back(co_await vuvaviz(runtime, *containers));
    snapshots.push_back(co_await web_search(runtime));
    co_return snapshots;
}

} // namespace tarn::managed_services
