#include "virtual_display.hpp"
#include "platform/try.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace tarn::testing {

namespace {

// Xvfb reads its keymap through xkbcomp before it answers; a loaded machine makes that slow.
constexpr auto kDisplayStartTimeout = std::chrono::seconds(30);

} // namespace

Result<VirtualDisplay> start_virtual_display(const Environment& environment,
                                             std::optional<std::filesystem::path> log_file) {
    // With -displayfd the server takes the first display number no other server holds and
    // writes it there once it listens.
    const SpawnOptions options{.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24",
                                        "-nolisten", "tcp", "-noreset"},
                               .environment = environment,
                               .log_file = std::move(log_file),
                               .captured_output = STDOUT_FILENO};
    TARN_TRY(process, ChildProcess::spawn(options));
    auto number = process.read_line(kDisplayStartTimeout);
    if (!number || number->empty()) {
        return fail(fmt::format("Xvfb gave no display number: {}",
                                number ? "empty line" : number.error()));
    }
    return VirtualDisplay{std::move(process), ":" + *number};
}

} // namespace tarn::testing
