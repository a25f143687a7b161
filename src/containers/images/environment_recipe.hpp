#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/images/sandbox_image.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

namespace tarn::containers::images {

// An agent's extra tools: Debian packages and Python packages installed into a tools image built
// from the default sandbox image. The rebuild id only changes the recipe's hash.
struct ContainerEnvironmentSpec {
    std::vector<std::string> apt_packages;
    std::vector<std::string> python_packages;
    std::optional<std::string> rebuild_id;

    bool operator==(const ContainerEnvironmentSpec&) const = default;
    bool has_packages() const { return !apt_packages.empty() || !python_packages.empty(); }
};

enum class PackageKind { System, Python };

inline constexpr const char* kToolsImageRepository = "vesk-tarn/env";
inline constexpr const char* kRecipeVersion = "1";
inline constexpr std::size_t kMaxPackages = 48;

// Trimmed, lower-cased, checked, de-duplicated and sorted. Errors: "Package '{}' has unsupported
// characters.", "Python package '{}' has unsupported characters.", "Choose {} packages or fewer.".
Result<std::vector<std::string>> normalize_package_list(const std::vector<std::string>& names,
                                                        PackageKind kind);

// Both lists normalised and the rebuild id trimmed (blank: absent). Errors: the lists', "Rebuild
// id is too long.", "Rebuild id has unsupported characters.".
Result<ContainerEnvironmentSpec>
normalize_container_environment_spec(const ContainerEnvironmentSpec& spec);

// SHA-256 of the normalised recipe with the base image and recipe version, as 64 lower-case
// hexadecimal digits.
Result<std::string>
managed_environment_recipe_hash(const ContainerEnvironmentSpec& spec,
                                const std::string& base_image = default_sandbox_image());

// "vesk-tarn/env:" and the first 16 digits of the recipe hash.
Result<std::string>
managed_environment_image_tag(const ContainerEnvironmentSpec& spec,
                              const std::string& base_image = default_sandbox_image());

// "vesk-tarn-env-build-" and the first 12 characters of the hash.
std::string managed_environment_build_container_name(std::string_view recipe_hash);

} // namespace tarn::containers::images

namespace tarn::json {

// Written as "apt_packages", "python_packages" and, when there is one, "rebuild_id". Read from an
// object or the positional array form; a missing list reads as empty, a missing or null rebuild id
// as absent.
template <> struct Codec<containers::images::ContainerEnvironmentSpec> {
    static Result<containers::images::ContainerEnvironmentSpec> read(const Json& value);
    static Json write(const containers::images::ContainerEnvironmentSpec& spec);
};

} // namespace tarn::json
