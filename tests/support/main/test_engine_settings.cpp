// Linked into every test program: all its podman calls, its own and those of the code it tests or
// starts, use the test engine settings and this run's own engine object names from the first test
// on, never the machine's defaults; after the last test the run's engine objects go.
#include <gtest/gtest.h>

#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"

namespace {

class TestEngineSettings : public ::testing::Environment {
public:
    void SetUp() override {
        tarn::testing::use_test_engine_settings();
        tarn::testing::use_engine_test_run();
    }
    void TearDown() override { tarn::testing::remove_this_runs_engine_objects(); }
};

[[maybe_unused]] const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new TestEngineSettings);

} // namespace
