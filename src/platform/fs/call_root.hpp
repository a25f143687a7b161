#pragma once

#include <filesystem>
#include <memory>

#include "platform/fs/beneath.hpp"
#include "platform/fs/unique_fd.hpp"

namespace tarn::platform::fs {

// The root one call acts in: the folder a resolved path named when the call began, opened once.
// Everything the call does afterwards is done beneath this descriptor, so renaming the folder, or
// putting a link where it was, cannot move the call elsewhere. Copies share the descriptor.
class CallRoot {
public:
    // `resolved` is absolute and holds no link, as the resolver answers it; a link met on the
    // way (put there since it was resolved) fails with ELOOP instead of being followed.
    static SysResult<CallRoot> open(const std::filesystem::path& resolved);

    // The path the root was opened by, as shown to the user.
    const std::filesystem::path& path() const { return path_; }
    // An O_PATH descriptor of the folder.
    int fd() const { return fd_->get(); }
    // A name of this very folder while the descriptor is open ("/proc/self/fd/N"), for the
    // interfaces that take a path and follow it in this process.
    std::filesystem::path descriptor_path() const;

private:
    CallRoot(std::filesystem::path path, UniqueFd fd);

    std::filesystem::path path_;
    std::shared_ptr<const UniqueFd> fd_;
};

} // namespace tarn::platform::fs
