/*
 * Builds the names and labels of engine objects, asking test_override() anew on each call, so an
 * empty variable counts as no test run and leaves names unchanged.
 */
#include "product/engine_names.hpp"

#include <fmt/format.h>

#include "product/endpoints.hpp"

namespace tarn::product {

std::string engine_object_name(std::string_view name) {
    const auto run = test_override(kEngineTestRunVariable);
    return run ? fmt::format("vtt-{}-{}", *run, name) : std::string(name);
}

std::string engine_image_name(std::string_view reference) {
    const auto run = test_override(kEngineTestRunVariable);
    if (!run) {
        return std::string(reference);
    }
    // Cutting at the last slash also drops a registry's port: "host:5000/a/b:1" under run "r1"
    // gives "localhost/vtt-r1-b:1".
    const auto slash = reference.rfind('/');
    return fmt::format("localhost/vtt-{}-{}", *run,
                       slash == std::string_view::npos ? reference : reference.substr(slash + 1));
}

std::vector<std::string> engine_test_run_labels() {
    const auto run = test_override(kEngineTestRunVariable);
    if (!run) {
        return {};
    }
    return {"--label", fmt::format("{}={}", kEngineTestRunLabel, *run)};
}

} // namespace tarn::product
