/*
 * Exposes the GitHub install as one asynchronous command: the handler parses "input", awaits the
 * installer and writes its result as JSON, and a failure in either step ends the command with that
 * error.
 */
#include "skills/github_install/commands.hpp"
#include "platform/try.hpp"

#include "commands/command_names.hpp"
#include "skills/github_install/install.hpp"

namespace tarn::skills::github_install {

namespace {

using namespace commands::names;

boost::asio::awaitable<CommandResult> tool_install_skill_from_github(Args args) {
    TARN_CO_TRY(input, args.required<InstallSkillInput>("input"));
    TARN_CO_TRY(result, co_await install_skill_from_github(args.app().runtime(), std::move(input)));
    co_return json::write(result);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("tool_install_skill_from_github", tool_install_skill_from_github);
}

} // namespace tarn::skills::github_install
