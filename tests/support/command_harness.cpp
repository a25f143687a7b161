#include "command_harness.hpp"

#include <future>
#include <stdexcept>

#include "app/context.hpp"
#include "app/commands/table.hpp"
#include "platform/shell/app_core.hpp"

namespace tarn::testing {

namespace shell = platform::shell;

namespace {

std::shared_ptr<shell::AppCore> make_core(std::string identifier) {
    auto core = std::make_shared<shell::AppCore>();
    core->context = app_context::make_context();
    core->context.identifier = identifier;
    core->paths.emplace(std::move(identifier));
    core->runtime = std::make_unique<platform::runtime::Runtime>(2, 2);
    return core;
}

}  // namespace

CommandHarness::CommandHarness()
    : home_(std::in_place, "tarn-harness"),
      folders_(std::in_place,
               ScopedEnv::Changes{{"XDG_DATA_HOME", (home_->path() / "data").string()},
                                  {"XDG_CONFIG_HOME", (home_->path() / "config").string()}}),
      app_(make_core(app_context::kIdentifier)), registry_(build_command_registry()) {}

CommandHarness::CommandHarness(std::string identifier)
    : app_(make_core(std::move(identifier))), registry_(build_command_registry()) {}

CommandHarness::~CommandHarness() {
    // Joins the workers from this thread, so the last handle can't be dropped by a task.
    app_.runtime().shutdown();
}

std::filesystem::path CommandHarness::data_dir() const { return *app_.paths().app_data_dir(); }

std::filesystem::path CommandHarness::config_dir() const { return *app_.paths().app_config_dir(); }

CommandAnswer CommandHarness::call(const std::string& command, const Json& arguments) const {
    return call(registry_, command, arguments);
}

CommandAnswer CommandHarness::call(const command_registry::Registry& registry,
                                   const std::string& command, Json arguments) const {
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto answered = answer->get_future();
    shell::Invocation invocation{
        command, std::move(arguments),
        shell::Responder(command,
                         [answer](bool ok, std::string json_text) {
                             answer->set_value({ok, Json::parse(json_text)});
                         }),
        "main"};
    if (!registry.handle(app_, invocation)) {
        throw std::runtime_error("unknown command " + command);
    }
    return answered.get();
}

}  // namespace tarn::testing
