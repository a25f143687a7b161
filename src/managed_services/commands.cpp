/*
 * Exposes the managed services as four asynchronous commands. Each handler that needs input takes
 * its arguments and shared state from Args, awaits the catalogue or control function, and turns
 * the outcome into a command result. A missing argument or state ends the handler before any
 * service is touched.
 */
#include "managed_services/commands.hpp"

#include "commands/command_names.hpp"
#include "managed_services/catalogue.hpp"
#include "managed_services/control.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceAction;

namespace {

namespace asio = boost::asio;
using namespace commands::names;
using containers::runtime::ContainerRuntime;

asio::awaitable<CommandResult> get_managed_service_snapshot(Args args) {
    TARN_CO_TRY(service_id, args.required<std::string>("serviceId"));
    TARN_CO_TRY(containers, args.state<ContainerRuntime>("containerRuntime"));
    auto snapshot =
        co_await managed_service_snapshot(args.app(), std::move(service_id), std::move(containers));
    co_return to_command_result(std::move(snapshot));
}

// Takes Args without using it, so that it has the same signature as the other handlers; the
// descriptors need neither the app nor the container runtime.
asio::awaitable<CommandResult> list_descriptors(Args) {
    co_return json::write(list_managed_service_descriptors());
}

asio::awaitable<CommandResult> list_services(Args args) {
    TARN_CO_TRY(containers, args.state<ContainerRuntime>("containerRuntime"));
    // The list is a plain vector with no error case, so it is written straight to JSON, unlike the
    // single snapshot, which goes through to_command_result.
    const auto snapshots = co_await list_managed_services(args.app(), std::move(containers));
    co_return json::write(snapshots);
}

asio::awaitable<CommandResult> control(Args args) {
    TARN_CO_TRY(service_id, args.required<std::string>("serviceId"));
    TARN_CO_TRY(action, args.required<ManagedServiceAction>("action"));
    TARN_CO_TRY(containers, args.state<ContainerRuntime>("containerRuntime"));
    // All four lookups come before the call, so a bad action or absent state cannot leave an
    // action half done.
    TARN_CO_TRY(guard, args.state<policies::network::NetworkGuardState>("networkGuardState"));
    auto result = co_await control_managed_service(args.app(), std::move(containers),
                                                   std::move(guard), std::move(service_id), action);
    co_return to_command_result(std::move(result));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("get_managed_service_snapshot", get_managed_service_snapshot);
    registry.add_async("list_managed_service_descriptors", list_descriptors);
    registry.add_async("list_managed_services", list_services);
    registry.add_async("control_managed_service", control);
}

} // namespace tarn::managed_services
