/*
 * Takes the search model through its life as a managed service: download, digest check,
 * activation, indexing and removal. A local fake hub serves the files of the generated test model,
 * and the service is driven through the same commands as in the application. The fixture leaves
 * the bundle installed; a test first removes the parts it wants the update to replace, then
 * compares the result on disk with the bytes that were served.
 */
#include "semantic/service/install.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "platform/fs/read_file.hpp"
#include "policies/network/setup.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/embeddings/model_spec.hpp"
#include "semantic/semantic_fixture.hpp"

namespace tarn::semantic::service {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRepo = "BAAI/bge-small-en-v1.5";
constexpr const char* kFiles[] = {"config.json", "tokenizer.json", "onnx/model.onnx"};

// The generated model served by the loopback hub; the installed bundle is taken away first.
class SemanticSearchInstall : public SemanticCommandTest {
public:
    // The model files are read while the bundle is still in place, since both the hub and the
    // later comparisons need their bytes.
    void SetUp() override {
        SemanticCommandTest::SetUp();
        for (const char* path : kFiles) {
            auto bytes = platform::fs::read_file(model_->bundle_dir() / path);
            ASSERT_TRUE(bytes.has_value()) << path;
            served_[path] = *bytes;
            hub_.put(kRepo, path, {.content = *bytes});
        }
        // Downloads go to the local hub from here on, so this must be set before the first update.
        hub_variable_.emplace(testing::ScopedEnv::Changes{{"VESKTARN_HF_URL", hub_.url()}});
        // The program path does not exist, so no container engine on the machine can influence the
        // service answers.
        harness_->app().manage(std::make_shared<containers::runtime::ContainerRuntime>(
            harness_->app(), std::vector<std::string>{"/nonexistent/podman"}));
        ASSERT_TRUE(policies::network::register_network_guard(harness_->app(),
                                                              app::network_guard_bundle_json()));
        // The single message gives the index step of an update something to do; the freshness
        // check later expects a count of one.
        exec("INSERT INTO conversations (id, title, updated_at) VALUES ('c1', 'Chat', "
             "'2026-01-01');"
             "INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES ('m1', "
             "'c1', 'user', 'hello world', 0);");
    }
    // The address override was set last and is lifted first, before the base class takes down the
    // rest.
    void TearDown() override {
        hub_variable_.reset();
        SemanticCommandTest::TearDown();
    }

    testing::CommandAnswer control(const std::string& action) {
        return call("control_managed_service",
                    {{"serviceId", "semantic-search"}, {"action", action}});
    }

    testing::FakeHuggingFaceHub hub_;
    std::optional<testing::ScopedEnv> hub_variable_;
    std::map<std::string, std::string> served_;
};

TEST_F(SemanticSearchInstall, AnUpdateWithoutABundleDownloadsChecksActivatesAndIndexes) {
    // The whole bundle goes, manifest included, so the snapshot below starts from not_installed
    // and offers no removal.
    fs::remove_all(model_->bundle_dir());
    const auto before = call("get_managed_service_snapshot", {{"serviceId", "semantic-search"}});
    ASSERT_TRUE(before.ok) << before.value.dump();
    EXPECT_EQ(before.value["install_state"], "not_installed");
    EXPECT_EQ(before.value["capabilities"]["remove"], false);
    // A failed earlier run left a staging folder behind.
    fs::create_directories(embeddings::default_model_staging_parent_dir() / "onnx-fp32-old");

    const auto updated = control("update");

    ASSERT_TRUE(updated.ok) << updated.value.dump();
    EXPECT_EQ(updated.value["service_id"], "semantic-search");
    EXPECT_EQ(updated.value["action"], "update");
    EXPECT_TRUE(updated.value["provider_type"].is_null());
    EXPECT_EQ(updated.value["message"], "Semantic Search is ready.");
    const Json& service = updated.value["service"];
    EXPECT_EQ(service["install_state"], "installed");
    EXPECT_EQ(service["health_state"], "healthy");
    EXPECT_EQ(service["version"], "onnx-fp32");
    EXPECT_EQ(service["metadata"]["indexReady"], true);
    EXPECT_EQ(service["capabilities"]["remove"], true);
    // The activated files must match the served ones byte for byte, not merely exist.
    for (const char* path : kFiles) {
        EXPECT_EQ(platform::fs::read_file(model_->bundle_dir() / path), served_[path]) << path;
    }
    EXPECT_TRUE(embeddings::validate_bundle_at(model_->bundle_dir()).has_value());
    // The whole staging parent is gone, which covers both the folder of this run and the stale one
    // planted above.
    EXPECT_FALSE(fs::exists(embeddings::default_model_staging_parent_dir()));
    // No reindex command was called, so the indexed message shows that the update itself filled
    // the index.
    EXPECT_EQ(call("semantic_history_search_freshness").value["indexedMessages"], 1);
    const auto listed = call("list_managed_services");
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.value[3]["id"], "semantic-search");
    EXPECT_EQ(listed.value[3]["install_state"], "installed");

    const auto removed = control("remove");
    ASSERT_TRUE(removed.ok) << removed.value.dump();
    EXPECT_EQ(removed.value["message"], "Semantic Search removed.");
    EXPECT_EQ(removed.value["service"]["install_state"], "not_installed");
    EXPECT_FALSE(fs::exists(model_->bundle_dir()));
}

TEST_F(SemanticSearchInstall, AFileThatFailsItsDigestIsRefusedAndTheOldFilesStay) {
    // Only the manifest is taken away. The model files stay, so the test can tell whether a
    // refused download touched them.
    fs::remove(model_->bundle_dir() / "manifest.json");
    const auto tokenizer = platform::fs::read_file(model_->bundle_dir() / "tokenizer.json");
    std::string damaged = served_["onnx/model.onnx"];
    // XOR with a nonzero value always changes the byte, for instance 0x00 to 0x55, while the
    // length stays the same. The refusal therefore cannot come from a size check.
    damaged[200] = static_cast<char>(damaged[200] ^ 0x55);
    hub_.put(kRepo, "onnx/model.onnx", {.content = damaged});

    const auto updated = control("update");

    ASSERT_FALSE(updated.ok);
    const std::string error = updated.value.get<std::string>();
    EXPECT_NE(error.find("onnx/model.onnx"), std::string::npos) << error;
    // The tokenizer on the hub was intact, yet nothing from the failed download may be activated
    // piecemeal, and no manifest may vouch for the folder.
    EXPECT_EQ(platform::fs::read_file(model_->bundle_dir() / "tokenizer.json"), tokenizer);
    EXPECT_EQ(platform::fs::read_file(model_->model_file()), served_["onnx/model.onnx"]);
    EXPECT_FALSE(fs::exists(model_->bundle_dir() / "manifest.json"));
    // The failure outlasts the command: a later snapshot still reports it as an error.
    const auto snapshot = call("get_managed_service_snapshot", {{"serviceId", "semantic-search"}});
    EXPECT_EQ(snapshot.value["install_state"], "error");
    EXPECT_EQ(snapshot.value["runtime_state"], "error");
}

TEST_F(SemanticSearchInstall, StartStopAndRestartAreRefusedAndCancelIsAnswered) {
    // The model has no process of its own to control, so these three actions share one refusal.
    for (const char* action : {"start", "stop", "restart"}) {
        const auto answer = control(action);
        ASSERT_FALSE(answer.ok) << action;
        EXPECT_EQ(answer.value, "Semantic Search does not need to be started or stopped.");
    }
    // No update is running here, and cancelling still succeeds. The health check that follows
    // shows the installed bundle was left usable.
    const auto cancelled = control("cancel");
    ASSERT_TRUE(cancelled.ok) << cancelled.value.dump();
    EXPECT_EQ(cancelled.value["message"], "Search update will stop.");
    const auto checked = control("health_check");
    ASSERT_TRUE(checked.ok) << checked.value.dump();
    EXPECT_EQ(checked.value["message"], "Semantic Search is ready.");
    EXPECT_EQ(checked.value["service"]["health_state"], "healthy");
}

} // namespace
} // namespace tarn::semantic::service
