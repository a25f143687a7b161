#include "platform/pty/session_members.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace tarn::platform::pty {

namespace {

struct StatFields {
    char state = '?';
    pid_t process_group = 0;
    pid_t session = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; comm may hold spaces and ")".
bool read_stat(const std::filesystem::path& file, StatFields& fields) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return false;
    }
    const char* cursor = line.data() + close + 2;
    const char* end = line.data() + line.size();
    fields.state = *cursor;
    cursor += 1;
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
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        StatFields fields;
        if (!read_stat(entry.path() / "stat", fields) || fields.session != session ||
            fields.state == 'Z' || fields.state == 'X') {
            continue;
        }
        if (std::find(groups.begin(), groups.end(), fields.process_group) == groups.end()) {
            groups.push_back(fields.process_group);
        }
    }
    return groups;
}

} // namespace tarn::platform::pty
