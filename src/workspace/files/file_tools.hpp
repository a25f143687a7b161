#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "policies/mount/allowlist.hpp"
#include "workspace/edits/text_edit.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::workspace::files {

using workspace::ToolResult;

struct ReadFileRequest {
    std::string path;
    std::optional<std::uint64_t> start_line;
    std::optional<std::uint64_t> end_line;
    std::string workspace_root;
};

struct WriteFileRequest {
    std::string path;
    std::string content;
    std::string workspace_root;
};

struct EditFileRequest {
    std::string path;
    std::optional<std::string> old_text;
    std::optional<std::string> new_text;
    std::optional<bool> replace_all;
    std::optional<std::vector<edits::TextEdit>> edits;
    std::string workspace_root;
};

// A line read is shown cut after this many bytes, with a note of its length; a read answers at
// most this many bytes of lines, then a note of where to read on.
inline constexpr std::size_t kMaxReadLineBytes = 16 << 10;
inline constexpr std::size_t kMaxReadFileOutputBytes = 512 << 10;
// An edit holds the whole file and its edited copy: larger files are refused unread.
inline constexpr std::size_t kMaxEditFileBytes = 16 << 20;

// The lines asked for, each "<number>\t<text>", 1-based and inclusive; the file is read only up
// to the last of them.
ToolResult read_file(const ReadFileRequest& request,
                     const policies::mount::MountAllowlist& allowlist);

// Creates missing parent folders, then replaces the file atomically.
ToolResult write_file(const WriteFileRequest& request,
                      const policies::mount::MountAllowlist& allowlist);

// A non-empty `edits` list wins; else the single edit of old/new text; none when neither is given.
std::optional<std::vector<edits::TextEdit>>
chosen_edits(const std::optional<std::vector<edits::TextEdit>>& edits,
             const std::optional<std::string>& old_text, const std::optional<std::string>& new_text,
             std::optional<bool> replace_all);

// Applies the edits through the edit engine; the file is written only when all apply.
ToolResult edit_file(const EditFileRequest& request,
                     const policies::mount::MountAllowlist& allowlist);

} // namespace tarn::workspace::files
