#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "policies/mount/state.hpp"

namespace tarn::workspace {

// `git -C <folder>` with the four arguments: its output with trailing white space removed, or
// nothing when git cannot start, fails or prints nothing.
std::optional<std::string> run_git(const std::string& folder,
                                   const std::array<std::string_view, 4>& arguments);

// The branch line, the changed tracked files (at most 20 listed) and the last five commits; nothing
// when the folder is not in a git working tree or git cannot run.
std::optional<std::string> build_git_summary(const std::string& folder);

// Command `workspace_git_summary`: nothing unless the folder is an existing workspace under an
// allowed root; git runs on the blocking pool. Error: "git summary task failed: {}".
boost::asio::awaitable<Result<std::optional<std::string>>>
workspace_git_summary(platform::runtime::Runtime& runtime,
                      const policies::mount::MountPolicyState& policy, std::string workspace_root);

}  // namespace tarn::workspace
