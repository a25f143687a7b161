#include "platform/pty/session_members.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs/unique_fd.hpp"

namespace tarn::platform::pty {

namespace {

struct StatFields {
    char state = '?';
    pid_t process_group = 0;
    pid_t session = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; comm may hold spaces and ")".
bool read_stat(int proc_fd, const char* pid_name, StatFields& fields) {
    const std::string path = std::string(pid_name) + "/stat";
    fs::UniqueFd file(::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC));
    char buffer[512];
    const auto got = file.valid() ? ::read(file.get(), buffer, sizeof buffer) : -1;
    if (got <= 0) {
        return false;
    }
    const std::string_view line(buffer, static_cast<std::size_t>(got));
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
    fields.process_group = numbers[1];
    fields.session = numbers[2];
    return true;
}

} // namespace

std::vector<pid_t> live_process_groups_of_session(pid_t session) {
    std::vector<pid_t> groups;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return groups;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name(entry->d_name);
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        StatFields fields;
        if (!read_stat(::dirfd(proc), entry->d_name, fields) || fields.session != session ||
            fields.state == 'Z' || fields.state == 'X') {
            continue;
        }
        if (std::find(groups.begin(), groups.end(), fields.process_group) == groups.end()) {
            groups.push_back(fields.process_group);
        }
    }
    ::closedir(proc);
    return groups;
}

} // namespace tarn::platform::pty
