#pragma once

#include <filesystem>

#include "models/downloads/huggingface.hpp"
#include "platform/result.hpp"

namespace tarn::models::downloads {

// Whether the file at `path` is the one the hub's listing describes: of the listed size (any, when
// none is listed), and of the listed SHA-256 when the listing gives one, checked as model bundles
// check theirs ("Model asset {path} failed verification.").
Status check_listed_file(const std::filesystem::path& path, const HuggingFaceSnapshotFile& listed);

// Removes a finished download that is not the listed file, with its validator, so nothing of it
// stays in place; answers why it was not.
Status keep_if_listed(const std::filesystem::path& part, const HuggingFaceSnapshotFile& listed);

} // namespace tarn::models::downloads
