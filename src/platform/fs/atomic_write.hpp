#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::fs {

// Replaces `target` with `content` so that a reader (or a crash at any moment) sees either the
// old file or the new one, never a mix: the bytes go to a temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target. The folder must
// exist. An existing target keeps its permission bits; one we may not write is refused, as an
// in-place write would be. The error is the system's message.
Status write_file_atomic(const std::filesystem::path& target, std::string_view content);

// The same for the entry `name` of an open folder, so the temporary file and the rename stay in
// that very folder whatever happens to its path meanwhile. With `mode`, the new file gets those
// permission bits instead of the old file's.
Status write_file_atomic_at(int folder, const std::string& name, std::string_view content,
                            std::optional<mode_t> mode = std::nullopt);

// Removes temporary files that writes of `target` left behind when their process died. Only for
// a moment when nothing else is writing `target` (such as a store's start).
void remove_stale_temporaries(const std::filesystem::path& target);

// The same for the writes of every file in `folder`.
void remove_stale_temporaries_in(const std::filesystem::path& folder);

} // namespace tarn::platform::fs
