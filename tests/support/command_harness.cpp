#include "support/command_harness.hpp"

#include <future>
#include <stdexcept>

#include "platform/shell/app_core.hpp"

namespace tarn::testing {

namespace {

std::shared_ptr<platform::shell::AppCore> make_core(std::string identifier) {
    auto core = std::make_shared<platform::shell::AppCore>();
    core->paths.emplace(std::move(identifier));
    core->runtime = std::make_unique<platform::runtime::Runtime>(4, 2);
    return core;
}

}  // namespace

CommandHarness::CommandHarness(std::string identifier)
    : core_(make_core(std::move(identifier))), app_(core_) {}

CommandHarness::~CommandHarness() {
    core_->runtime->shutdown();
}

CommandHarness::Answer CommandHarness::call(const command_registry::Registry& registry,
                                            const std::string& command,
                                            const Json& payload) const {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    platform::shell::Invocation invocation{
        command, payload,
        platform::shell::Responder(command,
                                   [promise](bool ok, std::string text) {
                                       promise->set_value({ok, Json::parse(text)});
                                   }),
        "main"};
    if (!registry.handle(app_, invocation)) {
        throw std::runtime_error("no such command: " + command);
    }
    return answered.get();
}

}  // namespace tarn::testing
