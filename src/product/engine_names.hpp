#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names of the engine objects the app makes (containers, networks, images). A test run sets
// VESKTARN_ENGINE_TEST_RUN to a run id of its own: every name then starts with "vtt-<run>-" and
// every object carries the label "vesk-tarn.test-run=<run>", so runs side by side, and the app
// beside them, never share an object. Only tests set the variable.
namespace tarn::product {

inline constexpr std::string_view kEngineTestRunVariable = "VESKTARN_ENGINE_TEST_RUN";
inline constexpr std::string_view kEngineTestRunLabel = "vesk-tarn.test-run";

// `name` as the app names the object, or under a test run "vtt-<run>-" and `name`.
std::string engine_object_name(std::string_view name);

// An image reference as the app names it, or under a test run "localhost/vtt-<run>-" and the
// reference's last path part ("docker.io/a/b:latest" -> "localhost/vtt-<run>-b:latest").
std::string engine_image_name(std::string_view reference);

// "--label" and "vesk-tarn.test-run=<run>" under a test run, else nothing.
std::vector<std::string> engine_test_run_labels();

} // namespace tarn::product
