#include <gtest/gtest.h>

#include <string>

#include "app/commands/table.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {
namespace {

TEST(LocalAiCommands, TheTableHoldsEveryRuntimeCommand) {
    const auto table = app::commands::build_command_registry();
    for (const char* name :
         {"detect_local_ai", "install_local_ai", "start_local_ai", "stop_local_ai",
          "restart_local_ai", "repair_local_ai", "control_local_ai",
          "get_local_ai_runtime_settings", "set_local_ai_runtime_settings",
          "list_managed_local_ai_services", "list_local_ai_models", "remove_local_ai_model",
          "chat_ollama", "list_ollama_models"}) {
        EXPECT_TRUE(table.contains(name)) << name;
    }
}

TEST(LocalAiCommands, SettingsAreSavedCleanedAndReadBack) {
    TempDir home;
    ScopedEnv env{{"HOME", home.path().string()}};
    CommandHarness harness;
    const auto saved = harness.call("set_local_ai_runtime_settings",
                                    {{"settings", Json::array({255, true, " q4_0 "})}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_EQ(saved.value.dump(), R"({"context_length":null,"flash_attention":true,)"
                                  R"("kv_cache_type":"q4_0","keep_alive":null,)"
                                  R"("max_loaded_models":null,"num_parallel":null})");
    EXPECT_EQ(harness.call("get_local_ai_runtime_settings").value, saved.value);
    EXPECT_FALSE(
        harness.call("set_local_ai_runtime_settings", {{"settings", {{"num_parallel", "two"}}}})
            .ok);
    EXPECT_FALSE(harness.call("set_local_ai_runtime_settings").ok);
    EXPECT_EQ(harness.call("get_local_ai_runtime_settings").value, saved.value);
}

TEST(LocalAiCommands, ControlReadsOnlyItsFourVerbsAndRepairNeedsAModel) {
    TempDir home;
    ScopedEnv env{{"HOME", home.path().string()}};
    CommandHarness harness;
    for (const char* verb : {"Start", "install"}) {
        EXPECT_FALSE(harness.call("control_local_ai", {{"action", verb}}).ok) << verb;
    }
    write_file(home.path() / ".vesktarn/local-ai/llama-cpp/vesk-tarn-ai-cpp", "");
    const auto repaired = harness.call("control_local_ai", {{"action", "repair"}});
    EXPECT_EQ(repaired.value, "Install a local model before starting Local AI.");
    const auto stopped = harness.call("control_local_ai", {{"action", "stop"}});
    ASSERT_TRUE(stopped.ok) << stopped.value.dump();
    EXPECT_EQ(stopped.value["message"], "Local AI is stopped.");
    EXPECT_EQ(stopped.value["provider_type"], "llamacpp");
    const auto removal = harness.call("remove_local_ai_model", {{"model", " / "}});
    ASSERT_TRUE(removal.ok) << removal.value.dump();
    EXPECT_EQ(removal.value["removed"], false);
    EXPECT_EQ(removal.value["message"], "No matching local model was found.");
}

} // namespace
} // namespace tarn::testing
