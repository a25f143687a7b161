#include "support/command_harness.hpp"

#include <cstdlib>
#include <future>
#include <stdexcept>

#include "app_context.hpp"
#include "command_table.hpp"

namespace tarn::testing {

namespace {

std::optional<std::string> replace_variable(const char* name, const std::string& value) {
    const char* previous = std::getenv(name);
    std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv(name, value.c_str(), 1);
    return saved;
}

void restore_variable(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
        ::setenv(name, saved->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

platform::shell::AppHandle build_app() {
    auto app = platform::shell::Builder().build(app_context::make_context());
    if (!app) {
        throw std::runtime_error(app.error());
    }
    return app->handle();
}

} // namespace

CommandHarness::CommandHarness()
    : saved_data_home_(replace_variable("XDG_DATA_HOME", (home_.path() / "data").string())),
      saved_config_home_(replace_variable("XDG_CONFIG_HOME", (home_.path() / "config").string())),
      app_(build_app()), registry_(build_command_registry()) {}

CommandHarness::~CommandHarness() {
    // Joins the workers from this thread, so the last handle can't be dropped by a task.
    app_.runtime().shutdown();
    restore_variable("XDG_DATA_HOME", saved_data_home_);
    restore_variable("XDG_CONFIG_HOME", saved_config_home_);
}

std::filesystem::path CommandHarness::data_dir() const {
    return *app_.paths().app_data_dir();
}

std::filesystem::path CommandHarness::config_dir() const {
    return *app_.paths().app_config_dir();
}

CommandHarness::Reply CommandHarness::call(const std::string& command,
                                           const Json& arguments) const {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto answered = answer->get_future();
    platform::shell::Invocation invocation{
        command, arguments,
        platform::shell::Responder(command,
                                   [answer](bool ok, std::string json_text) {
                                       answer->set_value({ok, Json::parse(json_text)});
                                   }),
        "main"};
    if (!registry_.handle(app_, invocation)) {
        throw std::runtime_error("unknown command " + command);
    }
    return answered.get();
}

} // namespace tarn::testing
