/*
 * Builds the list of versions a fresh install records at compile time, so baseline_versions hands
 * out a view of constant data that stays valid for the whole run.
 */
#include "database/migrations/versions.hpp"

#include <array>

namespace tarn::database::migrations {

namespace {

// The legacy chain never had versions 27 and 51.
constexpr bool is_baseline_version(std::int64_t version) {
    return version != 27 && version != 51;
}

constexpr auto baseline_version_list = [] {
    std::array<std::int64_t, 68> versions{};
    std::size_t next = 0;
    for (std::int64_t version = 1; version <= BASELINE_VERSION; ++version) {
        if (is_baseline_version(version)) {
            versions[next++] = version;
        }
    }
    return versions;
}();

// 70 versions less the 2 skipped fill all 68 slots; a spare slot would leave a trailing 0 and fail
// here.
static_assert(baseline_version_list.back() == BASELINE_VERSION);

}  // namespace

std::span<const std::int64_t> baseline_versions() {
    return baseline_version_list;
}

} // namespace tarn::database::migrations
