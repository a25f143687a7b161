#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn::shell_sessions {

// The scripts a command line hands on to a shell, for the guard to read as well: the script of
// `sh -c`, `bash -c` and the other POSIX shells, the words after `eval`, and the bodies of
// here-documents fed to a shell. A script built at run time (decoded, read from a file or a
// variable) stays unseen; the kernel's confinement is what holds there.
std::vector<std::string> inner_shell_scripts(std::string_view command);

} // namespace tarn::shell_sessions
