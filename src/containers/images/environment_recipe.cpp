/*
 * Brings a recipe into one canonical form and derives its identity from that. Package lists and
 * rebuild id are normalised first, then written as JSON together with the base image and recipe
 * version, and the SHA-256 of that text yields the image tag and the build container's name.
 * Recipes that differ only in order, letter case or duplicates of their packages therefore share
 * one image.
 */
#include "containers/images/environment_recipe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/json/json.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "product/engine_names.hpp"

namespace tarn::containers::images {

namespace {

constexpr std::size_t kMaxRebuildIdBytes = 80;

// Spelled out as ranges so that the answer does not depend on the locale and bytes above 127 are
// plainly refused.
bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Expects lower-cased input, so capitals are refused here. "g++" passes as a System package only
// and "typing_extensions" as a Python one only. Version pins and extras such as "name==1.0" or
// "name[extra]" fail for both kinds.
bool is_package_character(char c, PackageKind kind) {
    const std::string_view extra = kind == PackageKind::System ? "+-." : "-._";
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
}

// A blank id becomes an absent one and so hashes like a recipe without any. Letter case is kept:
// "A1" and "a1" give different hashes.
Result<std::optional<std::string>> normalize_rebuild_id(const std::optional<std::string>& id) {
    if (!id) {
        return std::nullopt;
    }
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(*id);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (trimmed.size() > kMaxRebuildIdBytes) {
        return fail("Rebuild id is too long.");
    }
    const bool valid = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return is_ascii_alphanumeric(c) ||
               std::string_view("-._").find(c) != std::string_view::npos;
    });
    if (!valid) {
        return fail("Rebuild id has unsupported characters.");
    }
    return std::string(trimmed);
}

} // namespace

// For example, {" Git ", "curl", "", "git"} becomes {"curl", "git"}: the blank entry is skipped
// and the second "git" is dropped. One bad name fails the whole list.
Result<std::vector<std::string>> normalize_package_list(const std::vector<std::string>& names,
                                                        PackageKind kind) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        const std::string_view trimmed = platform::text::trim_unicode_whitespace(name);
        if (trimmed.empty()) {
            continue;
        }
        std::string lowered = platform::text::ascii_lower(trimmed);
        // front() needs a non-empty string, which the blank check above ensures. Demanding a
        // letter or digit first also keeps a name like "-y" from reaching the installers as an
        // option.
        const bool valid = is_ascii_alphanumeric(lowered.front()) &&
                           std::all_of(lowered.begin(), lowered.end(),
                                       [kind](char c) { return is_package_character(c, kind); });
        if (!valid) {
            const char* what = kind == PackageKind::System ? "Package" : "Python package";
            return fail(fmt::format("{} '{}' has unsupported characters.", what, lowered));
        }
        if (std::find(kept.begin(), kept.end(), lowered) == kept.end()) {
            kept.push_back(std::move(lowered));
        }
    }
    // Counted after blanks and duplicates are gone, so 50 names with two repeats still pass as 48.
    // The limit applies to each list separately.
    if (kept.size() > kMaxPackages) {
        return fail(fmt::format("Choose {} packages or fewer.", kMaxPackages));
    }
    // Sorting makes the recipe hash independent of the order in which the names were given.
    std::sort(kept.begin(), kept.end());
    return kept;
}

Result<ContainerEnvironmentSpec>
normalize_container_environment_spec(const ContainerEnvironmentSpec& spec) {
    TARN_TRY(apt_packages, normalize_package_list(spec.apt_packages, PackageKind::System));
    TARN_TRY(python_packages, normalize_package_list(spec.python_packages, PackageKind::Python));
    TARN_TRY(rebuild_id, normalize_rebuild_id(spec.rebuild_id));
    return ContainerEnvironmentSpec{std::move(apt_packages), std::move(python_packages),
                                    std::move(rebuild_id)};
}

Result<std::string> managed_environment_recipe_hash(const ContainerEnvironmentSpec& spec,
                                                    const std::string& base_image) {
    // Normalising again changes nothing in a spec that is already normalised, so callers may pass
    // either form and get the same hash.
    TARN_TRY(normalized, normalize_container_environment_spec(spec));
    // Keys in ascending byte order.
    Json recipe = Json::object();
    recipe["apt_packages"] = normalized.apt_packages;
    recipe["base_image"] = base_image;
    recipe["python_packages"] = normalized.python_packages;
    if (normalized.rebuild_id) {
        recipe["rebuild_id"] = *normalized.rebuild_id;
    }
    // A new kRecipeVersion changes every hash and with it every tag, so images built under the old
    // one are no longer found.
    recipe["recipe_version"] = kRecipeVersion;
    std::string text;
    try {
        text = recipe.dump();
    } catch (const Json::exception& error) {
        return fail(fmt::format("Failed to prepare container tools recipe: {}", error.what()));
    }
    return platform::crypto::sha256_hex(text);
}

Result<std::string> managed_environment_image_tag(const ContainerEnvironmentSpec& spec,
                                                  const std::string& base_image) {
    TARN_TRY(hash, managed_environment_recipe_hash(spec, base_image));
    // The tag carries 16 of the 64 digits, while build locks use the whole hash.
    return fmt::format("{}:{}", product::engine_image_name(kToolsImageRepository),
                       hash.substr(0, 16));
}

std::string managed_environment_build_container_name(std::string_view recipe_hash) {
    return product::engine_object_name(
        fmt::format("vesk-tarn-env-build-{}", recipe_hash.substr(0, 12)));
}

} // namespace tarn::containers::images
