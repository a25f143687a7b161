#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/host_command.hpp"
#include "platform/result.hpp"

namespace tarn::platform::process {

struct ProgramExit {
    // Set when the program exited normally.
    std::optional<int> exit_code;
    // Set when a signal ended it.
    std::optional<int> signal;
    std::string standard_output;
    std::string standard_error;
    // Set when an output reader had read enough and the program was killed for it.
    bool stopped_early = false;

    bool success() const { return exit_code == 0; }
};

// Starts the command and blocks until it ends. The error is the operating system's text when the
// program cannot be started.
Result<ProgramExit> run_program(const HostCommand& command);

// What happens to a program still running at its limit: it runs on and is reaped when it ends,
// its output dropped; or it is killed with everything it started.
enum class PastLimit { LeaveRunning, Kill };

// The same, waiting at most `limit`: none when the program is still running then.
Result<std::optional<ProgramExit>>
run_program_within(const HostCommand& command, std::chrono::milliseconds limit,
                   PastLimit past_limit = PastLimit::LeaveRunning);

// Takes standard output piece by piece as it arrives; answers false once it has read enough.
using OutputReader = std::function<bool(std::string_view)>;

// With a reader, standard error is kept up to this many bytes; the rest is read and dropped.
inline constexpr std::size_t kMaxReaderErrorBytes = 1 << 20;

// run_program_within with Streams::Capture, standard output handed to `reader` instead of
// collected. Once the reader has read enough, the program is killed with everything it started
// and reaped, and the exit says `stopped_early`.
// The reader is called on another thread, never after this call has returned.
Result<std::optional<ProgramExit>> run_program_within(const HostCommand& command,
                                                      std::chrono::milliseconds limit,
                                                      PastLimit past_limit, OutputReader reader);

} // namespace tarn::platform::process
