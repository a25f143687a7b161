/*
 * Converts the recipe to and from JSON through StoredRecipe, whose optional fields let a missing
 * key be told from a wrong one. Reading does not trim or check the names;
 * normalize_container_environment_spec does that later.
 */
#include "containers/images/environment_recipe.hpp"

namespace tarn::containers::images {
namespace {

// The stored form, in which every key may be missing.
struct StoredRecipe {
    std::optional<std::vector<std::string>> apt_packages;
    std::optional<std::vector<std::string>> python_packages;
    std::optional<std::string> rebuild_id;
};

} // namespace
} // namespace tarn::containers::images

// Keep this list and the struct's fields in the same order, since write fills StoredRecipe by
// position.
TARN_JSON_RECORD(tarn::containers::images::StoredRecipe, apt_packages, python_packages, rebuild_id);

namespace tarn::json {

using containers::images::ContainerEnvironmentSpec;
using containers::images::StoredRecipe;

Result<ContainerEnvironmentSpec> Codec<ContainerEnvironmentSpec>::read(const Json& value) {
    TARN_TRY(stored, json::read<StoredRecipe>(value));
    return ContainerEnvironmentSpec{
        .apt_packages = std::move(stored.apt_packages).value_or(std::vector<std::string>{}),
        .python_packages = std::move(stored.python_packages).value_or(std::vector<std::string>{}),
        .rebuild_id = std::move(stored.rebuild_id),
    };
}

Json Codec<ContainerEnvironmentSpec>::write(const ContainerEnvironmentSpec& spec) {
    Json object =
        json::write(StoredRecipe{spec.apt_packages, spec.python_packages, spec.rebuild_id});
    // Without an id the key is left out altogether; erase does nothing if it isn't there.
    if (!spec.rebuild_id) {
        object.erase("rebuild_id");
    }
    return object;
}

} // namespace tarn::json
