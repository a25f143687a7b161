/*
 * Offers five file tools as asynchronous commands. Each handler reads its arguments, stops with an
 * error at the first one that cannot be read, packs the rest into a request and awaits run_tool,
 * which runs the synchronous tool on the blocking pool and writes its answer as JSON. A tool that
 * fails still returns a ToolResult, so its failure travels inside that JSON, while a command error
 * means that the arguments or the policy state could not be had.
 */
#include "workspace/files/commands.hpp"

#include "commands/command_names.hpp"
#include "policies/mount/state.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/glob.hpp"
#include "workspace/files/grep.hpp"

namespace tarn::workspace::files {

namespace {

namespace asio = boost::asio;
using namespace commands::names;
using policies::mount::MountAllowlist;
using policies::mount::MountPolicyState;

// Runs `tool` with the request and a copy of the allowlist on the blocking pool.
template <class Request, auto tool>
asio::awaitable<CommandResult> run_tool(const Args& args, const Request& request) {
    TARN_CO_TRY(state, args.state<MountPolicyState>("mountPolicyState"));
    // Copied before the work moves to the pool, so one call sees one allowlist from start to end
    // even if the policy changes meanwhile.
    const MountAllowlist allowlist = state->current_allowlist();
    // The lambda holds references to the allowlist in this coroutine's frame and the request in
    // the handler's. Both frames stay suspended here, so the await must not end before the tool
    // does.
    auto result = co_await args.app().runtime().run_blocking(
        [&request, &allowlist] { return tool(request, allowlist); });
    co_return json::write(result);
}

// Args is taken by value so that the coroutine frame owns it across suspension; a reference could
// dangle once the caller moves on.
asio::awaitable<CommandResult> tool_read_file(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(start_line, args.optional<std::uint64_t>("startLine"));
    TARN_CO_TRY(end_line, args.optional<std::uint64_t>("endLine"));
    TARN_CO_TRY(workspace_root, args.required<std::string>("workspaceRoot"));
    const ReadFileRequest request{std::move(path), start_line, end_line, std::move(workspace_root)};
    co_return co_await run_tool<ReadFileRequest, read_file>(args, request);
}

asio::awaitable<CommandResult> tool_write_file(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(content, args.required<std::string>("content"));
    TARN_CO_TRY(workspace_root, args.required<std::string>("workspaceRoot"));
    const WriteFileRequest request{std::move(path), std::move(content), std::move(workspace_root)};
    co_return co_await run_tool<WriteFileRequest, write_file>(args, request);
}

// Either form of edit may be absent here; chosen_edits picks one later, so giving neither is a
// failed ToolResult rather than a command error. The key spelling differs by level: "oldText" at
// the top, but "old_text" inside the items of "edits", where the TextEdit codec reads it.
asio::awaitable<CommandResult> tool_edit_file(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(old_text, args.optional<std::string>("oldText"));
    TARN_CO_TRY(new_text, args.optional<std::string>("newText"));
    TARN_CO_TRY(replace_all, args.optional<bool>("replaceAll"));
    TARN_CO_TRY(edits, args.optional<std::vector<edits::TextEdit>>("edits"));
    TARN_CO_TRY(workspace_root, args.required<std::string>("workspaceRoot"));
    const EditFileRequest request{std::move(path), std::move(old_text), std::move(new_text),
                                  replace_all,     std::move(edits),    std::move(workspace_root)};
    co_return co_await run_tool<EditFileRequest, edit_file>(args, request);
}

// run_tool calls its tool through a template argument with exactly two arguments, and default
// arguments are not part of a function's type. This wrapper gives it a function of that shape.
ToolResult grep_with_default_limit(const GrepRequest& request, const MountAllowlist& allowlist) {
    return grep_workspace(request, allowlist);
}

asio::awaitable<CommandResult> tool_grep(Args args) {
    TARN_CO_TRY(pattern, args.required<std::string>("pattern"));
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(include_glob, args.optional<std::string>("includeGlob"));
    TARN_CO_TRY(case_insensitive, args.optional<bool>("caseInsensitive"));
    TARN_CO_TRY(workspace_root, args.required<std::string>("workspaceRoot"));
    const GrepRequest request{std::move(pattern), std::move(path), std::move(include_glob),
                              case_insensitive, std::move(workspace_root)};
    co_return co_await run_tool<GrepRequest, grep_with_default_limit>(args, request);
}

// Needed for the same reason: glob_workspace has a third parameter, limits, whose default applies
// only in a direct call like this one.
ToolResult glob_with_default_limits(const GlobRequest& request, const MountAllowlist& allowlist) {
    return glob_workspace(request, allowlist);
}

asio::awaitable<CommandResult> tool_glob(Args args) {
    TARN_CO_TRY(pattern, args.required<std::string>("pattern"));
    // Left unset when absent; glob_workspace then starts from ".".
    TARN_CO_TRY(cwd, args.optional<std::string>("cwd"));
    TARN_CO_TRY(workspace_root, args.required<std::string>("workspaceRoot"));
    const GlobRequest request{std::move(pattern), std::move(cwd), std::move(workspace_root)};
    co_return co_await run_tool<GlobRequest, glob_with_default_limits>(args, request);
}

} // namespace

// The strings are the names callers use, so changing one breaks them even though the code still
// compiles.
void add_commands(commands::Registry& registry) {
    registry.add_async("tool_read_file", tool_read_file);
    registry.add_async("tool_write_file", tool_write_file);
    registry.add_async("tool_edit_file", tool_edit_file);
    registry.add_async("tool_grep", tool_grep);
    registry.add_async("tool_glob", tool_glob);
}

} // namespace tarn::workspace::files
