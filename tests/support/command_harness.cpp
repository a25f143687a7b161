#include "support/command_harness.hpp"

#include <future>
#include <stdexcept>

#include "platform/shell/app_core.hpp"

namespace tarn::testing {

namespace shell = platform::shell;

namespace {

std::shared_ptr<shell::AppCore> make_core(std::string identifier) {
    auto core = std::make_shared<shell::AppCore>();
    core->paths.emplace(std::move(identifier));
    core->runtime = std::make_unique<platform::runtime::Runtime>(2, 2);
    return core;
}

}  // namespace

CommandHarness::CommandHarness(std::string identifier) : app_(make_core(std::move(identifier))) {}

CommandHarness::~CommandHarness() {
    app_.runtime().shutdown();
}

CommandAnswer CommandHarness::call(const command_registry::Registry& registry,
                                   const std::string& command, Json payload) const {
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    shell::Invocation invocation{
        command, std::move(payload),
        shell::Responder(command,
                         [answer](bool ok, std::string json_text) {
                             answer->set_value({ok, Json::parse(json_text)});
                         }),
        "main"};
    if (!registry.handle(app_, invocation)) {
        throw std::runtime_error("unknown command " + command);
    }
    return future.get();
}

}  // namespace tarn::testing
