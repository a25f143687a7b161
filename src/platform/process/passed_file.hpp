#pragma once

#include <string>
#include <vector>

#include "platform/fs/unique_fd.hpp"
#include "platform/result.hpp"

namespace tarn::platform::process {

// The descriptor a started program finds the first of its passed files on
// (HostCommand::passed_files); the next ones follow it.
inline constexpr int kFirstPassedDescriptor = 3;

// A private in-memory file per text, positioned at its start, then a copy of each open
// descriptor of `descriptors` (HostCommand::passed_descriptors): all close-on-exec, each
// numbered above every descriptor they are then duplicated onto. The error is the system's text.
Result<std::vector<fs::UniqueFd>> make_passed_files(const std::vector<std::string>& texts,
                                                    const std::vector<int>& descriptors = {});

} // namespace tarn::platform::process
