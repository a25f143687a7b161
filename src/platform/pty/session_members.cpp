/*
 * Answers questions about related processes by walking /proc and parsing each process's stat line.
 * Both queries run the same walk with a visitor of their own, one gathering process groups of a
 * session and the other links from parent to child. Processes come and go during a walk, so a
 * result is a picture gathered over a short time and not one instant.
 */
#include "platform/pty/session_members.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "platform/fs/unique_fd.hpp"

namespace tarn::platform::pty {

namespace {

struct StatFields {
    char state = '?';
    pid_t parent = 0;
    pid_t process_group = 0;
    pid_t session = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; comm may hold spaces and ")".
bool read_stat(int proc_fd, const char* pid_name, StatFields& fields) {
    const std::string path = std::string(pid_name) + "/stat";
    fs::UniqueFd file(::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC));
    // The wanted fields stand at the start of the line, so a line cut off at 512 bytes still
    // serves.
    char buffer[512];
    const auto got = file.valid() ? ::read(file.get(), buffer, sizeof buffer) : -1;
    if (got <= 0) {
        return false;
    }
    const std::string_view line(buffer, static_cast<std::size_t>(got));
    // The last ")" ends the name even when the name holds one: "42 (a) b) S 7 42 40" gives state
    // S, parent 7, group 42 and session 40.
    const auto close = line.rfind(')');
    if (close == std::string_view::npos || close + 2 >= line.size()) {
        return false;
    }
    const char* cursor = line.data() + close + 2;
    const char* end = line.data() + line.size();
    fields.state = *cursor++;
    pid_t numbers[3] = {};
    for (auto& number : numbers) {
        while (cursor < end && *cursor == ' ') {
            ++cursor;
        }
        auto [next, error] = std::from_chars(cursor, end, number);
        if (error != std::errc()) {
            return false;
        }
        cursor = next;
    }
    fields.parent = numbers[0];
    fields.process_group = numbers[1];
    fields.session = numbers[2];
    return true;
}

// Calls `visit` with the stat fields of every process in /proc.
template <typename Visit> void for_each_process(Visit visit) {
    // Without /proc nothing is visited, and the queries return empty lists.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name(entry->d_name);
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        StatFields fields;
        pid_t pid = 0;
        std::from_chars(name.data(), name.data() + name.size(), pid);
        // A process that ended since its entry was listed fails to read and is skipped.
        if (read_stat(::dirfd(proc), entry->d_name, fields)) {
            visit(pid, fields);
        }
    }
    ::closedir(proc);
}

bool live(const StatFields& fields) {
    return fields.state != 'Z' && fields.state != 'X';
}

} // namespace

std::vector<pid_t> live_process_groups_of_session(pid_t session) {
    std::vector<pid_t> groups;
    for_each_process([&](pid_t, const StatFields& fields) {
        if (fields.session == session && live(fields) &&
            std::find(groups.begin(), groups.end(), fields.process_group) == groups.end()) {
            groups.push_back(fields.process_group);
        }
    });
    return groups;
}

// Groups processes by parent first, then walks down from `root`, which is not itself in the
// result. With 11 and 12 below 10, and 13 below 11, root 10 yields 11, 12 and 13. Zombies are
// included, marked as not live.
std::vector<Descendant> descendants_of(pid_t root) {
    std::unordered_map<pid_t, std::vector<Descendant>> children;
    for_each_process([&](pid_t pid, const StatFields& fields) {
        children[fields.parent].push_back({pid, live(fields)});
    });
    std::vector<Descendant> descendants;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (const auto& child : children[parent]) {
            descendants.push_back(child);
            pending.push_back(child.pid);
        }
    }
    return descendants;
}

} // namespace tarn::platform::pty
