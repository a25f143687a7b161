#pragma once

#include <filesystem>
#include <vector>

#include "platform/result.hpp"
#include "skills/catalog/records.hpp"

namespace tarn::skills::catalog {

struct DetailFiles {
    std::vector<SkillDetailFileRaw> files;
    bool truncated = false;
};

// At most 80 files in walk order; text up to 120,000 bytes in all, no file above 128,000 bytes
// read; links listed, never followed.
Result<DetailFiles> collect_detail_files(const std::filesystem::path& folder);

} // namespace tarn::skills::catalog
