/*
 * Registers the workspace functions as named commands that take arguments and answer with JSON.
 * Each handler fetches its state and required arguments first, calls one workspace function and
 * converts the result, and an error on the way becomes the command's result. The command names and
 * argument keys are what callers must send, so changing one here breaks them. The Git summary is a
 * coroutine, while the other handlers are synchronous.
 */
#include "workspace/commands.hpp"

#include "commands/command_names.hpp"
#include "workspace/git_context.hpp"
#include "workspace/workspace.hpp"

namespace tarn::workspace {

namespace {

using namespace commands::names;

// No value becomes JSON null, which keeps it distinct from an empty string.
Json optional_text(std::optional<std::string> text) {
    return text ? Json(std::move(*text)) : Json(nullptr);
}

void add_current_workspace_commands(Registry& registry) {
    registry.add_sync("get_workspace", [](const Args& args) -> CommandResult {
        TARN_TRY(state, args.state<WorkspaceState>("state"));
        return optional_text(get_workspace(*state));
    });
    // Both arguments are read before the state changes, so a missing path leaves the workspace as
    // it was. Success has no value to return and answers null.
    registry.add_sync("set_workspace", [](const Args& args) -> CommandResult {
        TARN_TRY(state, args.state<WorkspaceState>("state"));
        TARN_TRY(path, args.required<std::string>("path"));
        TARN_CHECK(set_workspace(*state, path));
        return Json(nullptr);
    });
    registry.add_sync("workspace_path_status", [](const Args& args) -> CommandResult {
        TARN_TRY(path, args.required<std::string>("path"));
        TARN_TRY(status, workspace_path_status(path));
        return json::write(status);
    });
}

void add_chat_workspace_commands(Registry& registry) {
    registry.add_sync("ensure_managed_chat_workspace", [](const Args& args) -> CommandResult {
        TARN_TRY(id, args.required<std::string>("conversationId"));
        TARN_TRY(folder, ensure_managed_chat_workspace(args.app().paths(), id));
        return Json(std::move(folder));
    });
    // The conversation id is passed along with the path, so the function that deletes has both,
    // together with the application's own paths, to work from.
    registry.add_sync("delete_managed_chat_workspace", [](const Args& args) -> CommandResult {
        TARN_TRY(id, args.required<std::string>("conversationId"));
        TARN_TRY(path, args.required<std::string>("workspacePath"));
        TARN_CHECK(delete_managed_chat_workspace(args.app().paths(), id, path));
        return Json(nullptr);
    });
}

}  // namespace

void add_commands(Registry& registry) {
    add_current_workspace_commands(registry);
    add_chat_workspace_commands(registry);
    // The arguments are taken by value, unlike in the synchronous handlers: the coroutine can be
    // suspended at co_await, and its own copy stays alive in its frame until it resumes.
    registry.add_async(
        "workspace_git_summary", [](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(policy, args.state<policies::mount::MountPolicyState>("mountPolicy"));
            TARN_CO_TRY(root, args.required<std::string>("workspaceRoot"));
            TARN_CO_TRY(summary, co_await workspace_git_summary(
                                     args.app().runtime(), *policy, std::move(root)));
            co_return optional_text(std::move(summary));
        });
}

}  // namespace tarn::workspace
