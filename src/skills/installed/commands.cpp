/*
 * Connects the page's commands on installed skills to the functions that list, read, switch,
 * remove and bundle them. Each handler takes its arguments by name, stops at the first one that
 * fails to parse, calls the matching function and turns the result into a command answer. Handlers
 * given a reference to an installed skill first resolve its folder against the allowed roots and
 * use only the resolved path after that. The registration at the end decides where each handler
 * runs: on a worker per listing, as a coroutine, or on the page's worker.
 */
#include "skills/installed/commands.hpp"
#include "platform/try.hpp"

#include "commands/command_names.hpp"
#include "platform/text/utf8.hpp"
#include "skills/installed/bundle.hpp"
#include "skills/installed/discovery.hpp"
#include "skills/installed/files.hpp"
#include "skills/installed/manage.hpp"
#include "skills/installed/open_folder.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::installed {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

// Writes the JSON text straight into the answer, so the returned status carries only success or
// failure.
Status list_installed(const Args& args, platform::shell::TextAnswer& answer) {
    TARN_TRY(workspace, args.optional<std::string>("workspacePath"));
    TARN_TRY(found, list_installed_skills(args.app().paths(), workspace));
    answer.write(installed_skills_json_text(found));
    return {};
}

// Each listing on a worker of its own over the blocking pool: listings need no order among
// themselves or with the page's other calls.
std::optional<platform::shell::Worker> own_worker(const Args& args) {
    return platform::shell::Worker(args.app().runtime().blocking_pool().get_executor());
}

// `args` is taken by value because the coroutine's frame must own it across suspension. The lambda
// may capture by reference, since the frame stays suspended until the blocking call has finished.
asio::awaitable<CommandResult> open_installed_folder(Args args) {
    TARN_CO_TRY(input, args.required<InstalledSkillRefInput>("input"));
    TARN_CO_TRY(folder, resolve_allowed_installed_skill_dir(input.dir_path, input.workspace_path));
    co_return to_command_result(
        co_await args.app().runtime().run_blocking([&] { return open_skill_folder(folder); }));
}

CommandResult read_installed_file(const Args& args) {
    TARN_TRY(input, args.required<InstalledSkillFileReadInput>("input"));
    // Resolving comes before the read, so a folder that is not allowed ends the command before any
    // file is opened.
    TARN_TRY(folder, resolve_allowed_installed_skill_dir(input.dir_path, input.workspace_path));
    return to_command_result(
        read_skill_file_from_root(folder, input.path, input.start_line, input.end_line));
}

CommandResult list_installed_files(const Args& args) {
    TARN_TRY(input, args.required<InstalledSkillRefInput>("input"));
    TARN_TRY(folder, resolve_allowed_installed_skill_dir(input.dir_path, input.workspace_path));
    return to_command_result(list_skill_files_from_root(folder));
}

// Serves both the enable and the disable command, which differ only in `enabled`. There is no wait
// inside: the change runs right where the coroutine does, not on the blocking pool.
asio::awaitable<CommandResult> set_enabled(Args args, bool enabled) {
    TARN_CO_TRY(dir, args.required<std::string>("dirPath"));
    TARN_CO_TRY(workspace, args.optional<std::string>("workspacePath"));
    co_return to_command_result(set_skill_enabled(args.app().paths(), dir, workspace, enabled));
}

// The path and workspace go to the removal as the page sent them, without the resolving step used
// above. The work runs on the blocking pool, and the captured locals live in the suspended frame
// until it ends.
asio::awaitable<CommandResult> remove_installed(Args args) {
    TARN_CO_TRY(dir, args.required<std::string>("dirPath"));
    TARN_CO_TRY(workspace, args.optional<std::string>("workspacePath"));
    co_return to_command_result(co_await args.app().runtime().run_blocking(
        [&] { return remove_installed_skill(args.app().paths(), dir, workspace); }));
}

// Takes any folder that holds a skill, not just an installed one, so the installed roots play no
// part here. A blank path gets the same message as a folder without a SKILL.md.
CommandResult read_bundle_from_dir(const Args& args) {
    TARN_TRY(dir, args.required<std::string>("dirPath"));
    const auto trimmed = platform::text::trim_unicode_whitespace(dir);
    if (trimmed.empty()) {
        return fail("Choose a skill folder that contains a SKILL.md file.");
    }
    TARN_TRY(bundle, read_skill_bundle_from_root(std::string(trimmed)));
    return to_json(bundle);
}

CommandResult write_bundle(const Args& args) {
    TARN_TRY(bundle, args.required<SkillBundleInput>("bundle"));
    return to_command_result(write_bundle_to_personal_library(bundle));
}

// Returns the same bundle form as read_bundle_from_dir, but for an installed skill, whose folder
// is resolved first.
CommandResult get_installed_detail(const Args& args) {
    TARN_TRY(input, args.required<InstalledSkillRefInput>("input"));
    TARN_TRY(folder, resolve_allowed_installed_skill_dir(input.dir_path, input.workspace_path));
    TARN_TRY(bundle, read_skill_bundle_from_root(folder));
    return to_json(bundle);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_sync_text("skills_list_installed", list_installed, own_worker);
    registry.add_async("skills_open_installed_folder", open_installed_folder);
    // The lambda fixes the flag, so that both commands can share one handler with the signature
    // the registry expects.
    registry.add_async("skills_enable_installed",
                       [](Args args) { return set_enabled(args, true); });
    registry.add_async("skills_disable_installed",
                       [](Args args) { return set_enabled(args, false); });
    registry.add_async("skills_remove_installed_skill", remove_installed);
    // The handlers in this table are plain functions that block until done, and all are registered
    // alike; a new one of this kind needs only a row here.
    const std::pair<const char*, commands::SyncCommand> file_commands[] = {
        {"skills_read_installed_file", read_installed_file},
        {"skills_list_installed_files", list_installed_files},
        {"skills_read_bundle_from_dir", read_bundle_from_dir},
        {"skills_write_bundle_to_personal_library", write_bundle},
        {"skills_get_installed_detail", get_installed_detail},
    };
    // File walks may take a while: off the main thread, in the page's order.
    for (const auto& [name, command] : file_commands) {
        registry.add_sync(name, command, SyncThread::PageWorker);
    }
}

} // namespace tarn::skills::installed
