#pragma once

#include <expected>
#include <string>

#include "platform/fs/unique_fd.hpp"

namespace tarn::platform::archive {

// A fresh hidden folder inside the destination that an extraction fills first. Its entries move
// into the destination only once the whole archive is unpacked; whatever is still in it when the
// object goes is removed, so a failed extraction leaves nothing behind.
class StagingFolder {
public:
    // Error: the system's message.
    static std::expected<StagingFolder, std::string> create(int destination);

    StagingFolder(StagingFolder&& other) noexcept = default;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();

    // An O_PATH descriptor of the folder, the root of every write of the extraction.
    int get() const { return folder_.get(); }

    // Moves every entry into the destination: a folder merges into a folder of the same name,
    // anything else replaces the entry of its name (a link is replaced, never followed). Error:
    // "{name}: {system's message}".
    std::expected<void, std::string> move_into_destination();

private:
    StagingFolder(int destination, std::string name, fs::UniqueFd folder)
        : destination_(destination), name_(std::move(name)), folder_(std::move(folder)) {}

    int destination_;
    std::string name_;
    fs::UniqueFd folder_;
};

} // namespace tarn::platform::archive
