#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sandbox/landlock.hpp"

// The first program of a private mount namespace: it confines itself with Landlock, which a
// namespace's set-up cannot run under, and then runs the command.
namespace tarn::platform::sandbox {

// The helper's file name, installed beside the application.
inline constexpr std::string_view kLandlockHelperName = "vesk-tarn-confine";

// Where the helper program is: beside this program, else where the build put it. None when
// neither has it.
std::optional<std::filesystem::path> landlock_helper_program();

// The words, through "--", that run a command confined by `confinement`: the helper with each
// grant as given (resolved by the caller; the helper follows no link to it, and a missing one
// grants nothing), each withheld path and each read-only place; for a confinement that shows
// only its grants, which its namespace already does, the helper applies only Landlock's scopes.
std::vector<std::string> landlock_helper_words(const std::filesystem::path& helper,
                                               const Confinement& confinement);

// Adds to the helper's `words` (as landlock_helper_words gives them) the identity of the open
// folder `folder`, which the program must start in: the helper refuses to run it elsewhere.
void add_starting_folder(int folder, std::vector<std::string>& words);

// The identity of the open folder `folder` that add_starting_folder gives the helper.
std::string starting_folder_identity(int folder);

// Adds to the helper's `words` that it serves runs of the command instead of running it once,
// their standard output going to the descriptor `output` the helper finds open
// (serving_helper.hpp).
void add_serving(int output, std::vector<std::string>& words);

// The helper's work on its own arguments (those words, then the command; "--args <descriptor>"
// reads more of those words from that descriptor, each ended by a zero byte, and closes it):
// confines itself and runs the command. Answers only when it could not: 126 with the reason on
// standard error, 127 when the command is missing.
int run_landlock_helper(int argc, char** argv);

} // namespace tarn::platform::sandbox
