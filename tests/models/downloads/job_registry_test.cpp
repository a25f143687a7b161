/*
 * Checks the registry that holds running downloads, the signals that steer them and the JSON form
 * of their progress. Registering stores a job's signals under its id, along with a target derived
 * from provider, server and model that no other job may share. Pausing, resuming and canceling
 * then find the signals by id and act on that same shared object. run() drives each registry call
 * to its end, so the steps of a test happen strictly in order.
 */
#include "models/downloads/job_registry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"
#include "support/scoped_env.hpp"

namespace tarn::models::downloads {
namespace {

using Kind = LocalAIProviderType;

// Takes the job id last, though StartDownloadInput has it first, so that tables comparing only
// targets can leave it out.
StartDownloadInput input(Kind kind, std::string base_url, std::string model,
                         std::string job = "job-1") {
    return {std::move(job), kind, std::move(base_url), std::move(model)};
}

class JobRegistryTest : public ::testing::Test {
protected:
    template <class T> T run(boost::asio::awaitable<T> task) {
        return runtime.block_on(std::move(task));
    }
    // Makes new signals for each registration, so two entries can be told apart by their pointers.
    Status register_input(const StartDownloadInput& start) {
        auto target = download_target(start);
        return run(registry.register_job(start, std::move(target), std::make_shared<JobSignals>()));
    }

    testing::ScopedEnv env{{"VESKTARN_HF_URL", std::nullopt}};
    // Declared before the registry, which takes its executor: members are built in this order and
    // destroyed in reverse.
    platform::runtime::Runtime runtime{2, 1};
    DownloadRegistry registry{runtime.executor()};
};

TEST_F(JobRegistryTest, BaseUrlsLoseSurroundingBlanksAndEveryTrailingSlash) {
    // Only the ends are touched. Letter case is kept, and a text of nothing but slashes becomes
    // empty.
    EXPECT_EQ(normalize_base_url("  http://127.0.0.1:11434//  "), "http://127.0.0.1:11434");
    EXPECT_EQ(normalize_base_url("///"), "");
    EXPECT_EQ(normalize_base_url("HTTP://LocalHost:1"), "HTTP://LocalHost:1");
}

struct TargetCase {
    const char* name;
    StartDownloadInput first;
    StartDownloadInput second;
    bool same;
};

TEST_F(JobRegistryTest, TargetsAreEqualOnlyForTheSameModelProviderAndServer) {
    // Ollama names are compared as typed, so "llama3" and "llama3:latest" are two targets. Mlx ids
    // are compared after parsing, which makes the short id and the full address equal; a text that
    // does not parse falls back to itself without outer blanks and trailing slash.
    const TargetCase cases[] = {
        {"ollama slashes and blanks", input(Kind::Ollama, "http://h:1", "llama3"),
         input(Kind::Ollama, " http://h:1// ", "llama3"), true},
        {"ollama tag counts", input(Kind::Ollama, "http://h:1", "llama3"),
         input(Kind::Ollama, "http://h:1", "llama3:latest"), false},
        {"ollama case counts", input(Kind::Ollama, "http://h:1", "llama3"),
         input(Kind::Ollama, "http://h:1", "Llama3"), false},
        {"mlx short id and url", input(Kind::Mlx, "u", "org/model"),
         input(Kind::Mlx, "u", "https://huggingface.co/org/model/"), true},
        {"llamacpp repo and file", input(Kind::Llamacpp, "u", "org/model"),
         input(Kind::Llamacpp, "u", "org/model/x.gguf"), false},
        {"two provider types", input(Kind::Llamacpp, "u", "org/model"),
         input(Kind::Mlx, "u", "org/model"), false},
        {"two servers", input(Kind::Ollama, "http://a", "m"), input(Kind::Ollama, "http://b", "m"),
         false},
        {"unparsable ids keep trimmed text", input(Kind::Mlx, "u", " just-a-name/ "),
         input(Kind::Mlx, "u", "just-a-name"), true},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(download_target(item.first) == download_target(item.second), item.same)
            << item.name;
    }
}

TEST_F(JobRegistryTest, AnEqualTargetIsRefusedWithTheModelAsTyped) {
    ASSERT_TRUE(register_input(input(Kind::Llamacpp, "u", "org/model/x.gguf", "a")));

    // The server "u/" normalizes to "u" and the model loses its blanks and slash, so the target
    // equals that of job "a" although the job ids differ.
    const auto refused = register_input(input(Kind::Llamacpp, "u/", "  org/model/x.gguf/ ", "b"));

    ASSERT_FALSE(refused);
    // The message shows the model trimmed of blanks but with its slash, not the normalized form
    // used for comparing.
    EXPECT_EQ(refused.error(), "org/model/x.gguf/ is already downloading for this provider. "
                               "Pause, resume, or cancel the existing job instead.");
    // A refused registration must leave no entry behind.
    EXPECT_EQ(run(registry.get("b")), nullptr);
}

TEST_F(JobRegistryTest, PauseAndResumeNeedARegisteredJobWhileCancelNeverFails) {
    EXPECT_EQ(run(pause_job(registry, "nope")).error(), "No active download for job nope");
    EXPECT_EQ(run(resume_job(registry, "nope")).error(), "No active download for job nope");
    // Returns no status: canceling a job that is already gone is an ordinary case.
    run(cancel_job(registry, "nope"));

    ASSERT_TRUE(register_input(input(Kind::Ollama, "u", "m", "job")));
    // This shared pointer reaches the very object the registry steers, so the effect of each call
    // shows up here.
    auto signals = run(registry.get("job"));
    ASSERT_TRUE(run(pause_job(registry, "job")));
    EXPECT_TRUE(signals->paused());
    ASSERT_TRUE(run(resume_job(registry, "job")));
    EXPECT_FALSE(signals->paused());
    run(cancel_job(registry, "job"));
    EXPECT_TRUE(signals->canceled());
    run(registry.remove("job"));
    // Once removed, an id gives the same error as one never registered.
    EXPECT_EQ(run(pause_job(registry, "job")).error(), "No active download for job job");
}

TEST_F(JobRegistryTest, AJobIdRegisteredAgainHoldsTheNewerEntry) {
    ASSERT_TRUE(register_input(input(Kind::Ollama, "u", "first", "same")));
    auto first = run(registry.get("same"));
    // The models differ, so the equal-target rule does not apply and the reused id simply takes
    // the new entry.
    ASSERT_TRUE(register_input(input(Kind::Ollama, "u", "second", "same")));
    // `first` keeps the old signals alive, so their address cannot be reused and the pointers are
    // sure to differ.
    EXPECT_NE(run(registry.get("same")), first);
}

TEST_F(JobRegistryTest, APausedWaitWakesOnResumeAndOnCancel) {
    for (const bool cancel : {false, true}) {
        auto signals = std::make_shared<JobSignals>();
        signals->pause();
        // Spawned on the runtime's threads and not passed to run(), which would block this thread
        // before it could resume or cancel.
        auto waited = boost::asio::co_spawn(runtime.executor(), signals->wait_if_paused(),
                                            boost::asio::use_future);
        // A timeout is the expected result here: it shows that the wait is really being held.
        EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        cancel ? signals->cancel() : signals->resume();
        // Must be an ASSERT: if the wait never woke, get() below would block forever.
        ASSERT_EQ(waited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(waited.get(), cancel ? JobSignals::Wait::Canceled : JobSignals::Wait::GoOn);
    }
}

TEST_F(JobRegistryTest, ProgressEventsLeaveAbsentKeysOut) {
    const DownloadProgress failed{.jobId = "j", .status = JobStatus::Failed, .error = "boom"};
    // Unset fields are left out, not written as null. Comparing the dumped text also fixes the
    // order of the keys.
    EXPECT_EQ(write_download_progress(failed).dump(),
              R"({"jobId":"j","status":"failed","error":"boom"})");
    const DownloadProgress running{.jobId = "j",
                                   .status = JobStatus::Running,
                                   .pct = 0.25,
                                   .bytes = 50,
                                   .totalBytes = 200,
                                   .currentFile = "a.gguf",
                                   .message = "Downloading model"};
    EXPECT_EQ(write_download_progress(running).dump(),
              R"({"jobId":"j","status":"running","pct":0.25,"bytes":50,"totalBytes":200,)"
              R"("currentFile":"a.gguf","message":"Downloading model"})");
}

} // namespace
} // namespace tarn::models::downloads
