#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "policies/mount/allowlist.hpp"

namespace tarn::attachments::images {

inline constexpr std::uint32_t kPreviewBound = 512;
inline constexpr std::uint32_t kFullReadBound = 4096;

struct StoredImageRead {
    std::string media_type;
    std::string data; // Base64
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Checks the bytes again; an image within `bound` on both sides goes out unchanged, a larger one
// scaled down to fit and re-encoded as PNG.
Result<StoredImageRead> read_image_bytes(std::string bytes, std::uint32_t bound);

// The stored copy at `storage_path`, as `read_image_bytes` gives it.
Result<StoredImageRead> read_stored_image(std::string_view storage_path, std::uint32_t bound);

// An image file in the workspace `workspace_root` (or another folder the mount policy admits),
// resolved and opened beneath it, so that no link leads the read out of it; as
// `read_image_bytes` gives it. Errors: the mount policy's texts ("Path '{}' is outside the
// workspace"), "Could not read image: {}" with the system's text, and those of the checks.
Result<StoredImageRead> read_workspace_image(const std::string& path,
                                             const std::string& workspace_root,
                                             const policies::mount::MountAllowlist& allowlist,
                                             std::uint32_t bound);

} // namespace tarn::attachments::images

template <> struct tarn::json::RecordFields<tarn::attachments::images::StoredImageRead> {
    using R = tarn::attachments::images::StoredImageRead;
    static constexpr auto list =
        std::make_tuple(field("mediaType", &R::media_type), field("data", &R::data),
                        field("width", &R::width), field("height", &R::height));
};
