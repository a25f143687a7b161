#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "policies/mount/state.hpp"

namespace tarn::workspace {

// The branch line, the changed tracked files (at most 20 listed) and the last five commits, as
// git's short status and log show them; nothing when the folder is not in a git working tree. Read
// through the repository library, so nothing configured in the repository runs.
std::optional<std::string> build_git_summary(const std::string& folder);

// Command `workspace_git_summary`: nothing unless the folder is an existing workspace under an
// allowed root; the reading runs on the blocking pool. Error: "git summary task failed: {}".
boost::asio::awaitable<Result<std::optional<std::string>>>
workspace_git_summary(platform::runtime::Runtime& runtime,
                      const policies::mount::MountPolicyState& policy, std::string workspace_root);

}  // namespace tarn::workspace
