#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::extensions {

// The file this process runs from.
std::filesystem::path running_executable();

inline constexpr std::string_view kUpdatesThroughPackageManager =
    "This copy of Vesk Tarn was installed by a package: updates come through the system's "
    "package manager.";

// The copy of the program an install replaced, kept beside it until the new one has started:
// ".{name}.previous" in its folder.
std::filesystem::path previous_program(const std::filesystem::path& executable);

// The program started: the copy of the one it replaced goes.
void drop_previous_program(const std::filesystem::path& executable);

// Whether `executable` is there but this user cannot replace it (it or its folder is not
// writable), as for a program a package installed.
bool installed_out_of_reach(const std::filesystem::path& executable);

// A new program file beside `executable`, with its permissions, filled as a download arrives and
// put in its place atomically by install; removed when dropped before that. Its failures read
// "Failed to install the update to {executable}: {cause}".
class StagedProgram {
public:
    // Refused when the program file or its folder is not writable by this process.
    static Result<StagedProgram> create(const std::filesystem::path& executable);

    StagedProgram(StagedProgram&& other) noexcept;
    StagedProgram& operator=(StagedProgram&&) = delete;
    StagedProgram(const StagedProgram&) = delete;
    StagedProgram& operator=(const StagedProgram&) = delete;
    ~StagedProgram();

    Status append(std::string_view bytes);
    // Syncs the file, keeps the executable as previous_program and renames the file over it.
    Status install();

private:
    StagedProgram(std::filesystem::path executable, int fd, std::string path)
        : executable_(std::move(executable)), fd_(fd), path_(std::move(path)) {}
    Status failed(const std::string& cause) const;

    std::filesystem::path executable_;
    int fd_ = -1;
    std::string path_;
};

} // namespace tarn::platform::extensions
