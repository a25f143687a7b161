#include "local_ai/commands.hpp"

#include "commands/command_names.hpp"
#include "local_ai/detection.hpp"

namespace tarn::local_ai {

namespace {

using namespace commands::names;

boost::asio::awaitable<CommandResult> detect(Args args) {
    // Reading the hardware waits for lspci: on the blocking pool.
    auto status = co_await args.app().runtime().run_blocking([] { return detect_local_ai(); });
    co_return json::write(status);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("detect_local_ai", detect);
}

} // namespace tarn::local_ai
