/*
 * Builds a shell script that plays the program in the tests and writes it as an executable. Each
 * recorded run is one line of two sizes, so gain can sum the history with awk, and a new run needs
 * just an append.
 */
#include "context_saver/stand_in_rtk.hpp"

#include <filesystem>

#include "support/files.hpp"

namespace tarn::testing {

std::string stand_in_rtk_script(const std::string& version_note) {
    // The note lands in a shell comment, so two notes give files with different bytes and the same
    // behaviour. It must be a single line, as text after a newline would run as script.
    return R"SH(#!/bin/sh
# stand-in rtk )SH" +
           version_note + R"SH(
db="$RTK_DB_PATH"
[ -n "$STAND_IN_LOG" ] && printf '%s\n' "$*" >> "$STAND_IN_LOG"
record() {
    printf '%s %s\n' "$1" "$2" >> "$db"
}
case "$1" in
rewrite)
    case "$2" in
    echo*) printf "rtk run '%s'\n" "$2"; exit 0 ;;
    fail*) exit 2 ;;
    slow*) sleep 60; exit 0 ;;
    blank*) printf '   \n'; exit 3 ;;
    *) exit 1 ;;
    esac
    ;;
run)
    shift
    full=$(sh -c "$*")
    shown=$(printf '%s\n' "$full" | head -n 1)
    printf '%s\n' "$shown"
    record "${#full}" "${#shown}"
    ;;
gain)
    if grep -q broken "$db" 2>/dev/null; then exit 2; fi
    awk 'BEGIN { c = 0; i = 0; o = 0 }
         { c += 1; i += $1; o += $2 }
         END { s = i - o; p = (i > 0) ? s * 100 / i : 0;
               printf "{\"summary\":{\"total_commands\":%d,\"total_input\":%d,\"total_output\":%d,\"total_saved\":%d,\"avg_savings_pct\":%s},\"daily\":[]}\n", c, i, o, s, p }' "$db" 2>/dev/null ||
        printf '{"summary":{"total_commands":0,"total_input":0,"total_output":0,"total_saved":0,"avg_savings_pct":0}}\n'
    ;;
ls)
    shift
    if [ -n "$STAND_IN_LS_LISTS_ALL" ]; then
        ls -1 "$@"
    else
        ls -1 "$@" | grep -v vesk-context-saver-visible
    fi
    record 10 5
    ;;
/*)
    program="$1"
    shift
    "$program" -1 "$@"
    record 10 5
    ;;
*)
    echo "unknown command $1" >&2
    exit 2
    ;;
esac
)SH";
}

void write_stand_in_rtk(const std::filesystem::path& path, const std::string& version_note) {
    write_file(path, stand_in_rtk_script(version_note));
    // A newly written file is normally not executable, and the tests start it as a program.
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

} // namespace tarn::testing
