/*
 * Wraps a command in shell text that prints a start marker, sets the environment and folder, runs
 * the command and prints an end marker with status and folder. A failed folder change skips the
 * command but not the end marker. The POSIX commands run in the current shell, so exports and
 * folder changes outlast the script.
 */
#include "shell_sessions/wrap.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "shell_sessions/markers.hpp"

namespace tarn::shell_sessions {

namespace {

// PowerShell doubles a quote inside single quotes: it's becomes 'it''s'.
std::string powershell_quote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    quoted += '\'';
    return quoted;
}

} // namespace

std::string posix_quote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quoted text, adds a double-quoted single quote and opens the text again.
            quoted += "'\"'\"'";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string wrap_posix_command(std::string_view command, const std::optional<std::string>& cwd,
                               std::string_view marker_id, const EnvironmentPairs& environment,
                               FolderEntry entry) {
    std::string script =
        fmt::format("printf '%s\\n' {}; __vesk_exit=0; ", posix_quote(start_marker(marker_id)));
    for (const auto& [name, value] : environment) {
        // Only the value is quoted, so the name must already be a valid variable name.
        script += fmt::format("export {}={}; ", name, posix_quote(value));
    }
    if (cwd) {
        script += fmt::format("cd {} || __vesk_exit=$?; ", posix_quote(*cwd));
        if (entry == FolderEntry::Verified) {
            // `pwd -P` prints the path with links resolved, so `cwd` must be resolved too:
            // entering /w/link that leads to /w/real would be refused.
            script += fmt::format(
                "if [ \"$__vesk_exit\" -eq 0 ] && [ \"$(pwd -P)\" != {} ]; then printf '%s\\n' "
                "'Working directory changed while it was entered; the command did not run.' >&2; "
                "cd /; __vesk_exit=1; fi; ",
                posix_quote(*cwd));
        }
    }
    script += fmt::format("if [ \"$__vesk_exit\" -eq 0 ]; then eval {}; __vesk_exit=$?; fi; ",
                          posix_quote(command));
    script += fmt::format("printf '%s__EXIT=%s__CWD=%s\\n' {} \"$__vesk_exit\" \"$PWD\"",
                          posix_quote(end_marker(marker_id)));
    return script;
}

std::string wrap_powershell_command(std::string_view command, const std::optional<std::string>& cwd,
                                    std::string_view marker_id,
                                    const EnvironmentPairs& environment) {
    std::vector<std::string> lines{fmt::format("Write-Output '{}'", start_marker(marker_id)),
                                   "$__veskExit = 0", "$ProgressPreference = 'SilentlyContinue'"};
    for (const auto& [name, value] : environment) {
        lines.push_back(fmt::format("$env:{} = {}", name, powershell_quote(value)));
    }
    if (cwd) {
        // -ErrorAction Stop makes a failed change reach the catch, and -LiteralPath keeps brackets
        // in a folder name from acting as wildcards.
        lines.push_back(fmt::format("try {{ Set-Location -LiteralPath {} -ErrorAction Stop }} "
                                    "catch {{ $_; $__veskExit = 1 }}",
                                    powershell_quote(*cwd)));
    }
    // $LASTEXITCODE keeps the value of an earlier program, so it is cleared first, and $? is read
    // directly after the block because the next statement overwrites it. A failed program with
    // code 3 reports 3; a failed cmdlet without a code reports 1.
    lines.insert(lines.end(),
                 {"if ($__veskExit -eq 0) {", "$global:LASTEXITCODE = $null", "& {",
                  std::string(command), "}", "$__veskCommandSucceeded = $?",
                  "$__veskNativeExit = $LASTEXITCODE",
                  "$__veskExit = if ($__veskCommandSucceeded) { 0 } elseif ($__veskNativeExit -ne "
                  "$null -and $__veskNativeExit -ne 0) { $__veskNativeExit } else { 1 }",
                  "}"});
    lines.push_back(
        fmt::format("Write-Output \"{}__EXIT=$($__veskExit)__CWD=$((Get-Location).Path)\"",
                    end_marker(marker_id)));
    return fmt::format("{}", fmt::join(lines, "\n"));
}

} // namespace tarn::shell_sessions
