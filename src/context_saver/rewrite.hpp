#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context_saver/records.hpp"
#include "platform/result.hpp"

// The text side of running commands through the Context Saver program: its environment, its
// summary output, plain ls commands and the qualification of its rewrites.
namespace tarn::context_saver::rewrite {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// The file the ls probe seeds its folder with and expects to see listed.
inline constexpr std::string_view kProbeEntryName = "vesk-context-saver-visible.txt";

// RTK_DB_PATH = the database, RTK_TELEMETRY_DISABLED = "1", RTK_TEE = "0", in this order.
EnvVars helper_env_vars(const std::filesystem::path& database);

// The "summary" of the program's "gain --format json" output.
// Error: "Failed to parse Context Saver stats: {}".
Result<GainExportSummary> parse_gain_summary_json(std::string_view text);

// The arguments of a plain "ls …" or "command ls …" command; none for anything else, including
// any command holding a shell-special character.
std::optional<std::vector<std::string>> parse_context_saver_ls_args(std::string_view command);

// "rtk {ls program} {arguments}" for a plain ls command ("ls" without a program); none otherwise.
std::optional<std::string>
build_context_saver_ls_exec_command(std::string_view command,
                                    const std::optional<std::filesystem::path>& ls_program);

// "/bin/ls", else "/usr/bin/ls", whichever is a regular file first.
std::optional<std::filesystem::path> resolve_context_saver_ls_binary_path();

// Whether one line of `output` contains `name`.
bool output_contains_probe_entry(std::string_view output, std::string_view name);

// Replaces each bare program word "rtk" that starts a command of the rewritten line (outside
// quotes) with the installed program's single-quoted path.
void qualify_context_saver_rewrite(const std::filesystem::path& binary,
                                   std::optional<std::string>& rewritten);

} // namespace tarn::context_saver::rewrite
