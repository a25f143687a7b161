#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "models/downloads/commands.hpp"
#include "models/downloads/setup.hpp"
#include "models/downloads/transfer_fixture.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"

namespace tarn::models::downloads {
namespace {

using testing::CommandHarness;
using testing::FakeHubFile;
using testing::numbered_bytes;

constexpr const char* kRepo = "acme/tiny";
constexpr const char* kModel = "acme/tiny/sub/tiny-Q4_K_M.gguf";

// The download commands of one run of the app, with its progress events recorded.
class AppRun {
public:
    AppRun() {
        add_commands(registry_);
        events_ = std::make_shared<std::vector<Json>>();
        mutex_ = std::make_shared<std::mutex>();
        manage_download_registry(
            harness_.app(), [events = events_, mutex = mutex_](const DownloadProgress& progress) {
                std::lock_guard lock(*mutex);
                events->push_back(write_download_progress(progress));
            });
    }

    testing::CommandAnswer call(const std::string& command, Json arguments) {
        return harness_.call(registry_, command, std::move(arguments));
    }

    testing::CommandAnswer start(const std::string& job, const std::string& model,
                                 const std::string& provider = "llamacpp") {
        return call("start_model_download", {{"input",
                                              {{"jobId", job},
                                               {"providerType", provider},
                                               {"baseUrl", "http://127.0.0.1:11454"},
                                               {"modelId", model}}}});
    }

    std::vector<Json> events() const {
        std::lock_guard lock(*mutex_);
        return *events_;
    }

    // The first event of the job with that status, waiting for it.
    std::optional<Json> wait_for(const std::string& job, const std::string& status,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& event : events()) {
                if (event["jobId"] == job && event["status"] == status) {
                    return event;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

private:
    CommandHarness harness_;
    commands::Registry registry_;
    std::shared_ptr<std::vector<Json>> events_;
    std::shared_ptr<std::mutex> mutex_;
};

class DownloadCommands : public ::testing::Test {
protected:
    std::filesystem::path destination() const {
        return fixture.home / ".vesktarn/models-llamacpp/acme/tiny/sub/tiny-Q4_K_M.gguf";
    }
    std::filesystem::path partial() const {
        return fixture.home / ".vesktarn/models-llamacpp/acme/tiny/sub/tiny-Q4_K_M.part";
    }

    testing::DownloadFixture fixture;
};

TEST_F(DownloadCommands, ADownloadPausedBeforeARestartResumesToTheSameBytes) {
    const std::string content = numbered_bytes(2 * 1024 * 1024);
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = content, .etag = "\"v1\""});
    fixture.hub.pace(32 * 1024, std::chrono::milliseconds(10));
    std::uint64_t kept = 0;
    {
        AppRun first;
        ASSERT_TRUE(first.start("job-1", kModel).ok);
        ASSERT_TRUE(first.wait_for("job-1", "running"));
        ASSERT_TRUE(first.call("pause_model_download", {{"jobId", "job-1"}}).ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kept = testing::read_file(partial()).size();
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, content.size());
    } // the app ends with the job held by its pause

    fixture.hub.pace(0, std::chrono::milliseconds(0));
    AppRun second;
    // The new run knows no job: the window starts it again under its id.
    EXPECT_EQ(second.call("resume_model_download", {{"jobId", "job-1"}}).value,
              "No active download for job job-1");
    ASSERT_TRUE(second.start("job-1", kModel).ok);
    const auto done = second.wait_for("job-1", "completed");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->dump(), R"({"jobId":"job-1","status":"completed","pct":1.0})");
    EXPECT_EQ(testing::read_file(destination()), content);
    EXPECT_FALSE(std::filesystem::exists(partial()));
    const auto range = fixture.hub.downloads().back().header("Range");
    ASSERT_TRUE(range);
    const std::size_t resumed_from = std::stoul(range->substr(6));
    EXPECT_GE(resumed_from, kept);
    // Progress never claims more than 0.99 before the end.
    for (const auto& event : second.events()) {
        if (event["status"] == "running" && event.contains("pct") &&
            event.value("message", "") == "Downloading model") {
            EXPECT_LE(event["pct"].get<double>(), 0.99);
        }
    }
}

TEST_F(DownloadCommands, ACanceledDownloadEndsCanceledAndLeavesNoPartialFile) {
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = numbered_bytes(1024 * 1024)});
    fixture.hub.pace(16 * 1024, std::chrono::milliseconds(10));
    AppRun app;
    ASSERT_TRUE(app.start("job-c", kModel).ok);
    ASSERT_TRUE(app.wait_for("job-c", "running"));
    ASSERT_TRUE(app.call("pause_model_download", {{"jobId", "job-c"}}).ok);

    ASSERT_TRUE(app.call("cancel_model_download", {{"jobId", "job-c"}}).ok);

    const auto ended = app.wait_for("job-c", "canceled");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->dump(), R"({"jobId":"job-c","status":"canceled"})");
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_TRUE(app.call("cancel_model_download", {{"jobId", "job-c"}}).ok);
}

TEST_F(DownloadCommands, ASecondStartOfTheSameFileIsRefusedWhileTheFirstRuns) {
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = numbered_bytes(512 * 1024)});
    fixture.hub.pace(16 * 1024, std::chrono::milliseconds(10));
    AppRun app;
    ASSERT_TRUE(app.start("a", kModel).ok);

    const auto second = app.start("b", std::string(" ") + kModel + "/ ");

    ASSERT_FALSE(second.ok);
    EXPECT_EQ(second.value, "acme/tiny/sub/tiny-Q4_K_M.gguf/ is already downloading for this "
                            "provider. Pause, resume, or cancel the existing job instead.");
    ASSERT_TRUE(app.wait_for("a", "completed"));
}

// Model ids the GGUF runner refuses, and its words for each.
TEST_F(DownloadCommands, RefusedModelsFailTheJobWithTheRunnersWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"acme/tiny", "Choose a specific GGUF model file for local setup."},
        {"acme/tiny/model.safetensors", "Selected model file is not a supported local model."},
        {"acme/tiny/../x.gguf", "Selected model path is invalid."},
        {"ac:me/tiny/x.gguf", "Selected model has an invalid Hugging Face owner."},
    };
    AppRun app;
    int index = 0;
    for (const auto& [model, error] : cases) {
        const std::string job = "bad-" + std::to_string(index++);
        ASSERT_TRUE(app.start(job, model).ok) << model;
        const auto failed = app.wait_for(job, "failed");
        ASSERT_TRUE(failed) << model;
        EXPECT_EQ(failed->value("error", ""), error) << model;
        EXPECT_FALSE(failed->contains("pct"));
    }
    EXPECT_TRUE(fixture.hub.requests().empty());
}

TEST_F(DownloadCommands, AnMlxJobIsRegisteredThenFailsAtOnce) {
    AppRun app;
    ASSERT_TRUE(app.start("mlx", "mlx-community/any", "mlx").ok);
    const auto failed = app.wait_for("mlx", "failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->dump(), R"({"jobId":"mlx","status":"failed","error":"MLX model )"
                              R"(management is only supported on Apple Silicon"})");
    EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(DownloadCommands, AFileAlreadyInPlaceWithTheListedSizeIsNotFetchedAgain) {
    const std::string content = numbered_bytes(4096);
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = content});
    testing::write_file(destination(), content);
    AppRun app;

    ASSERT_TRUE(app.start("again", kModel).ok);

    ASSERT_TRUE(app.wait_for("again", "completed"));
    const auto first = app.events().front();
    EXPECT_EQ(first.dump(), R"({"jobId":"again","status":"running","pct":1.0,"bytes":4096,)"
                            R"("totalBytes":4096,"currentFile":"sub/tiny-Q4_K_M.gguf",)"
                            R"("message":"Already downloaded"})");
    EXPECT_TRUE(fixture.hub.downloads().empty());
}

TEST_F(DownloadCommands, TheSetupPullAnswersWhenTheDownloadEndsOrWithTheRunnersError) {
    const std::string content = numbered_bytes(300 * 1024);
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = content});
    AppRun app;

    const auto pulled = app.call("pull_local_ai_model", {{"model", kModel}});

    ASSERT_TRUE(pulled.ok) << pulled.value.dump();
    EXPECT_EQ(testing::read_file(destination()), content);
    const auto events = app.events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back()["jobId"].get<std::string>().starts_with("onboarding:"));
    EXPECT_EQ(events.back()["jobId"].get<std::string>().size(), 11u + 36u);
    EXPECT_EQ(events.back()["status"], "completed");

    const auto refused = app.call("pull_local_ai_model", {{"model", "acme/tiny"}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Choose a specific GGUF model file for local setup.");
}

} // namespace
} // namespace tarn::models::downloads
