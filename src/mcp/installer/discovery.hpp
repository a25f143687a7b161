#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

// Finding the MCP server package in a downloaded repository: which folder, Node or Python, and
// what runs it.
namespace tarn::mcp::installer {

enum class NodePackageManager { Npm, Yarn, Pnpm, Bun };

// "npm", "yarn", "pnpm", "bun".
std::string program_name(NodePackageManager manager);

struct NodeRuntime {
    std::optional<std::string> package_name;
    // Relative to the package folder, as declared.
    std::optional<std::string> entry;
    bool has_build_script = false;
    // Dependencies are installed from the repository root (a workspace member).
    bool in_workspace = false;
    NodePackageManager package_manager = NodePackageManager::Npm;
};

struct PythonRuntime {
    // A console script the package declares, and what it runs ("module:attribute").
    std::optional<std::string> script;
    std::optional<std::string> script_target;
    bool has_server_py = false;
    // The requirements the package declares.
    std::vector<std::string> dependencies;
};

struct LocatedMcpServer {
    std::filesystem::path package_dir;
    std::string display_name;
    std::variant<NodeRuntime, PythonRuntime> runtime;
};

struct McpCandidate {
    LocatedMcpServer located;
    int score = 0;
};

// With a server path: that folder, which must lie inside the repository and look runnable.
// Without: the best-ranked runnable package of a scan five levels deep.
Result<LocatedMcpServer>
locate_mcp_server_in_repository(const std::filesystem::path& repository,
                                const std::optional<std::string>& server_path,
                                const std::optional<std::string>& name_hint);

std::optional<McpCandidate> inspect_mcp_candidate(const std::filesystem::path& repository,
                                                  const std::filesystem::path& folder,
                                                  const std::optional<std::string>& name_hint);

// The letters and digits of a text, lowered.
std::string normalize_match_key(std::string_view text);
bool contains_mcp_keyword(std::string_view text);
// The last non-blank "/" piece without leading "server-" and "mcp-".
std::string clean_server_display_name(std::string_view name);

// The first of dist/index.js, dist/index.mjs, index.js, index.mjs, server.js in the folder.
std::optional<std::string> resolve_node_fallback_entry(const std::filesystem::path& folder);

} // namespace tarn::mcp::installer
