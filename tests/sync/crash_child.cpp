/*
 * Applies a generated manifest to a database file in a process of its own and reports how far it
 * got, so that a parent can kill it at a known point. run_crash_child reads the arguments, opens
 * the database and installs an update hook before the apply. The hook counts rows during the apply
 * through a HookState on that function's stack, reports half-way and may stop there for good.
 */
#include "crash_child.hpp"

#include <unistd.h>

#include <cstring>
#include <string>

#include "manifests.hpp"
#include "database/sessions/openers.hpp"
#include "sync/operations.hpp"
#include "sync/connection.hpp"

namespace tarn::sync::crash {

namespace {

// `half` is half the number of conversations, rounded down: 10 gives 5. For a count of 1 it is 0,
// which the counter never equals, so no half-way line is sent.
struct HookState {
    ChildMode mode;
    std::int64_t half;
    std::int64_t conversations_written = 0;
};

// Writes straight to the descriptor without buffering, so the line is out before the process stops
// or is killed.
void report(char what) {
    const char line[] = {what, '\n'};
    (void)!::write(kReportFd, line, sizeof line);
}

// pause returns once a signal handler has run, hence the loop.
[[noreturn]] void stop_forever() {
    while (true) {
        ::pause();
    }
}

void on_row_change(void* context, int, const char*, const char* table, sqlite3_int64) {
    auto* state = static_cast<HookState*>(context);
    if (std::strcmp(table, "conversations") != 0) {
        return;
    }
    // Equality makes the report happen once, at the fifth of 10 conversations. Stopping in the
    // hook leaves the apply's transaction open.
    if (++state->conversations_written != state->half) {
        return;
    }
    report('h');
    if (state->mode == ChildMode::PauseMidway) {
        stop_forever();
    }
}

// Puts each conversation directly before the message that refers to it; a count of 2 gives four
// changes.
SyncApplyPayload build_manifest(std::int64_t count) {
    std::vector<SyncRecordChangePayload> changes;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto id = "remote-" + std::to_string(i);
        changes.push_back(manifests::upsert("conversations", R"({"id":")" + id + R"("})",
                                            R"({"id":")" + id + R"(","title":"Remote"})", 2));
        changes.push_back(
            manifests::upsert("messages", R"({"id":"m-)" + id + R"("})",
                              R"({"id":"m-)" + id + R"(","conversation_id":")" + id +
                                  R"(","role":"user","content":"hello","sequence":1})",
                              2));
    }
    return manifests::delta(std::move(changes), 0);
}

} // namespace

std::string_view mode_name(ChildMode mode) {
    switch (mode) {
    case ChildMode::PauseMidway:
        return "pause-midway";
    case ChildMode::Run:
        return "run";
    case ChildMode::PauseAfterCommit:
        return "pause-after-commit";
    }
    return "";
}

// Expects the program name, the flag, the database path, the mode and the count. Answers 2 for a
// wrong number of arguments, 3 if the database can't be opened or set up, 4 if the apply fails.
int run_crash_child(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const std::string_view mode_text = argv[3];
    // An unknown mode text leaves the mode at Run.
    HookState state{ChildMode::Run, std::stoll(argv[4]) / 2};
    for (auto mode : {ChildMode::PauseMidway, ChildMode::Run, ChildMode::PauseAfterCommit}) {
        if (mode_name(mode) == mode_text) {
            state.mode = mode;
        }
    }
    const auto manifest = build_manifest(std::stoll(argv[4]));
    auto connection =
        database::sessions::open_sqlite_connection(argv[2], sync_connection_options());
    if (!connection) {
        return 3;
    }
    // A small page cache spills uncommitted pages into the WAL file before the commit, so a
    // kill leaves half a transaction on disk for the next open to ignore.
    if (!connection->execute_script("PRAGMA cache_size = 16")) {
        return 3;
    }
    sqlite3_update_hook(connection->raw(), on_row_change, &state);
    auto applied = apply_manifest(*connection, manifest, kChildCursor);
    if (!applied) {
        return 4;
    }
    report('d');
    if (state.mode == ChildMode::PauseAfterCommit) {
        stop_forever();
    }
    return 0;
}

} // namespace tarn::sync::crash
