// Linked into every test program: all its podman calls, its own and those of the code it tests or
// starts, use the test engine settings from the first test on, never the machine's defaults.
#include <gtest/gtest.h>

#include "support/podman_test_engine.hpp"

namespace {

class TestEngineSettings : public ::testing::Environment {
public:
    void SetUp() override { tarn::testing::use_test_engine_settings(); }
};

[[maybe_unused]] const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new TestEngineSettings);

} // namespace
