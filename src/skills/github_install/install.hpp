#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// Installing one skill straight from a GitHub repository (with an optional access token).
namespace tarn::skills::github_install {

struct InstallSkillInput {
    std::string repo;
    std::optional<std::string> name;
    std::optional<std::string> skill_path;
    std::optional<std::string> workspace_path;
    std::optional<std::string> token;
    std::optional<bool> overwrite;
};

struct InstallSkillResult {
    bool success = true;
    std::string output;
    std::string installed_path;
};

// The skill is copied into a hidden sibling first and renamed into place, so a failed or
// killed install never leaves a partial skill and, with overwrite, keeps the old one until the
// new one is whole.
boost::asio::awaitable<Result<InstallSkillResult>>
install_skill_from_github(platform::runtime::Runtime& runtime, InstallSkillInput input);

} // namespace tarn::skills::github_install

TARN_JSON_RECORD(tarn::skills::github_install::InstallSkillInput, repo, name, skill_path,
                 workspace_path, token, overwrite);
TARN_JSON_RECORD(tarn::skills::github_install::InstallSkillResult, success, output, installed_path);
