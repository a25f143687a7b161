#pragma once

#include <cstdint>
#include <string_view>

namespace tarn::sync::crash {

// The test binary runs as the child of the crash tests when started with this flag, followed
// by the database file, the mode and the number of records.
inline constexpr std::string_view kChildFlag = "--sync-apply-crash-child";

// The child reports lines on this descriptor: "h" half-way through the apply, "d" after it
// committed.
inline constexpr int kReportFd = 3;

// How the child behaves once it has reported.
enum class ChildMode {
    // Stops inside the apply transaction, half of the rows written.
    PauseMidway,
    // Reports half-way and carries on.
    Run,
    // Stops after the apply has committed.
    PauseAfterCommit,
};

std::string_view mode_name(ChildMode mode);

// The manifest the child applies: `count` conversations, each with one message.
inline constexpr std::int64_t kChildCursor = 4242;

// Runs the child; answers the process exit status.
int run_crash_child(int argc, char** argv);

} // namespace tarn::sync::crash
