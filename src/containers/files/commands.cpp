#include "containers/files/commands.hpp"

#include <chrono>
#include <functional>

#include "commands/command_names.hpp"
#include "containers/files/grep.hpp"
#include "containers/files/path_guard.hpp"
#include "containers/files/read_file.hpp"
#include "containers/files/write_file.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "platform/time/bounded_wait.hpp"
#include "policies/mount/state.hpp"
#include "workspace/files/file_tools.hpp"

namespace tarn::containers::files {

namespace {

namespace asio = boost::asio;
using namespace commands::names;
using ContainerTool = std::function<Result<ToolResult>(const runtime::ContainerInfo&)>;

// A blocked path is refused before the lookup; the tool then runs on the blocking pool.
asio::awaitable<CommandResult> run_container_tool(const Args& args, const std::string& path,
                                                  const ContainerTool& tool) {
    TARN_CO_TRY(policy, args.state<policies::mount::MountPolicyState>("mountPolicyState"));
    TARN_CO_TRY(runtime, args.state<runtime::ContainerRuntime>("containerRuntime"));
    if (auto refused = blocked_path_result(path, policy->current_allowlist())) {
        co_return json::write(*refused);
    }
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(container, runtime->require_container_info(bot_id));
    auto result =
        co_await args.app().runtime().run_blocking([&tool, &container] { return tool(container); });
    TARN_CO_TRY(answer, std::move(result));
    co_return json::write(answer);
}

asio::awaitable<CommandResult> read_tool(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(start_line, args.optional<std::uint64_t>("startLine"));
    TARN_CO_TRY(end_line, args.optional<std::uint64_t>("endLine"));
    const ContainerTool tool = [&](const runtime::ContainerInfo& container) {
        return read_file_in_container(container, path, start_line, end_line);
    };
    co_return co_await run_container_tool(args, path, tool);
}

asio::awaitable<CommandResult> grep_tool(Args args) {
    TARN_CO_TRY(pattern, args.required<std::string>("pattern"));
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(include_glob, args.optional<std::string>("includeGlob"));
    TARN_CO_TRY(case_insensitive, args.optional<bool>("caseInsensitive"));
    TARN_CO_TRY(timeout_ms, args.optional<std::uint64_t>("timeoutMs"));
    const auto limit = timeout_ms ? std::optional(platform::time::bounded_milliseconds(*timeout_ms))
                                  : std::nullopt;
    const ContainerTool tool = [&](const runtime::ContainerInfo& container) {
        return grep_in_container(container, pattern, path, include_glob,
                                 case_insensitive.value_or(false), limit);
    };
    co_return co_await run_container_tool(args, path, tool);
}

asio::awaitable<CommandResult> write_tool(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(content, args.required<std::string>("content"));
    const ContainerTool tool = [&](const runtime::ContainerInfo& container) {
        return write_file_in_container(container, path, content);
    };
    co_return co_await run_container_tool(args, path, tool);
}

asio::awaitable<CommandResult> edit_tool(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    TARN_CO_TRY(old_text, args.optional<std::string>("oldText"));
    TARN_CO_TRY(new_text, args.optional<std::string>("newText"));
    TARN_CO_TRY(replace_all, args.optional<bool>("replaceAll"));
    TARN_CO_TRY(edits_argument, args.optional<std::vector<workspace::edits::TextEdit>>("edits"));
    const auto edits =
        workspace::files::chosen_edits(edits_argument, old_text, new_text, replace_all);
    if (!edits) {
        TARN_CO_TRY(policy, args.state<policies::mount::MountPolicyState>("mountPolicyState"));
        co_return json::write(blocked_path_result(path, policy->current_allowlist())
                                  .value_or(tool_output(false, kNoEdits)));
    }
    const ContainerTool tool = [&](const runtime::ContainerInfo& container) {
        return edit_file_in_container(container, path, *edits);
    };
    co_return co_await run_container_tool(args, path, tool);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("container_read_file", read_tool);
    registry.add_async("container_grep", grep_tool);
    registry.add_async("container_write_file", write_tool);
    registry.add_async("container_edit_file", edit_tool);
}

} // namespace tarn::containers::files
