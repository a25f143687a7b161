#pragma once

#include <filesystem>
#include <string>

namespace tarn::testing {

// A shell script that honours the Context Saver program's interface:
// - rewrite CMD: "echo …" commands become "rtk run CMD" (exit 0); "fail …" exits 2; "slow …"
//   sleeps past any limit; anything else has no rewrite (exit 1).
// - run CMD: runs CMD with sh, prints its first line only and records the sizes of the full and
//   the printed output in $RTK_DB_PATH.
// - gain --format json: sums what $RTK_DB_PATH records ("broken" in it: exit 2, nothing on
//   stderr).
// - ls ARGS, /path/ls ARGS: the ls wrapper. With the bare word "ls" it hides the probe file (the
//   fault the probe detects) unless $STAND_IN_LS_LISTS_ALL is set; with a path it lists
//   everything. Records in $RTK_DB_PATH.
// Every run also appends its arguments to $STAND_IN_LOG when that is set.
std::string stand_in_rtk_script(const std::string& version_note = "v1");

// Writes the script as an executable file.
void write_stand_in_rtk(const std::filesystem::path& path, const std::string& version_note = "v1");

} // namespace tarn::testing
