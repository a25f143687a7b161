/*
 * Exercises the model download commands end to end: a test prepares a local server, issues
 * commands through an app run, and judges the result by the command answers, the recorded progress
 * events and the files on disk. A start command answers early, so tests wait for an event with the
 * wanted job id and status before they check anything that depends on the job's outcome. GGUF and
 * ONNX models come from a fake hub, while Ollama pulls go to a child process or a loopback server.
 * What a server offers and how slowly it sends has to be set before the job that relies on it
 * starts. Each test creates its own app run inside its body, so the run ends before the fixture's
 * servers and home directory go away.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "fakes/http_server.hpp"
#include "models/downloads/commands.hpp"
#include "models/downloads/setup.hpp"
#include "models/downloads/transfer_fixture.hpp"
#include "platform/http/client.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/runtime_stand_ins.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarn::models::downloads {
namespace {

using testing::CommandHarness;
using testing::FakeHubFile;
using testing::numbered_bytes;

// The repository id is also the front part of kModel, and destination() and partial() spell out
// the same path again, so these change together.
constexpr const char* kRepo = "acme/tiny";
constexpr const char* kModel = "acme/tiny/sub/tiny-Q4_K_M.gguf";

// The download commands of one run of the app, with its progress events recorded.
class AppRun {
public:
    // The progress listener holds its own shared pointers to the event list and the mutex instead
    // of the object itself. A progress call that comes while the members are being destroyed
    // therefore still finds both alive.
    AppRun() {
        add_commands(registry_);
        events_ = std::make_shared<std::vector<Json>>();
        mutex_ = std::make_shared<std::mutex>();
        manage_download_registry(
            harness_.app(), [events = events_, mutex = mutex_](const DownloadProgress& progress) {
                // Progress arrives while the test thread is polling the same vector, so both
                // writing and reading take this mutex.
                std::lock_guard lock(*mutex);
                events->push_back(write_download_progress(progress));
            });
    }

    // The answer's ok tells whether the command was accepted; when it is false, value holds the
    // error text, which the tests compare literally.
    testing::CommandAnswer call(const std::string& command, Json arguments) {
        return harness_.call(registry_, command, std::move(arguments));
    }

    // An ok answer means only that the job was registered. A model that the runner refuses is
    // still accepted here and reported later through a failed event.
    testing::CommandAnswer start(const std::string& job, const std::string& model,
                                 const std::string& provider = "llamacpp",
                                 const std::string& base_url = "http://127.0.0.1:11454") {
        return call("start_model_download", {{"input",
                                              {{"jobId", job},
                                               {"providerType", provider},
                                               {"baseUrl", base_url},
                                               {"modelId", model}}}});
    }

    // Returns a copy made under the lock, so callers can loop over it without blocking the
    // listener. Two calls may differ in length while a job is running.
    std::vector<Json> events() const {
        std::lock_guard lock(*mutex_);
        return *events_;
    }

    // The first event of the job with that status, waiting for it.
    std::optional<Json> wait_for(const std::string& job, const std::string& status,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        // The steady clock keeps the limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Each round scans from the oldest event, so a status that has already passed still
            // counts, and asking twice for the same status returns the same event. Job ids
            // therefore must not be reused within one run when a test needs to tell two jobs
            // apart.
            for (const auto& event : events()) {
                if (event["jobId"] == job && event["status"] == status) {
                    return event;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Running out of time gives an empty optional, not a test failure, so the caller has to
        // assert on the result before using it.
        return std::nullopt;
    }

private:
    // Members are destroyed in reverse order, so the harness, whose app the download registry was
    // given, outlives the command registry.
    CommandHarness harness_;
    commands::Registry registry_;
    std::shared_ptr<std::vector<Json>> events_;
    std::shared_ptr<std::mutex> mutex_;
};

// Tests of hub downloads share this fixture, which supplies the fake hub and a home directory of
// its own.
class DownloadCommands : public ::testing::Test {
protected:
    // The repository id and the file's folder inside the repository are both kept below the models
    // directory.
    std::filesystem::path destination() const {
        return fixture.home / ".vesktarn/models-llamacpp/acme/tiny/sub/tiny-Q4_K_M.gguf";
    }
    // The unfinished file sits beside its destination with the extension replaced, not appended:
    // tiny-Q4_K_M.gguf becomes tiny-Q4_K_M.part.
    std::filesystem::path partial() const {
        return fixture.home / ".vesktarn/models-llamacpp/acme/tiny/sub/tiny-Q4_K_M.part";
    }

    testing::DownloadFixture fixture;
};

TEST_F(DownloadCommands, ADownloadPausedBeforeARestartResumesToTheSameBytes) {
    const std::string content = numbered_bytes(2 * 1024 * 1024);
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = content, .etag = "\"v1\""});
    // In slices of 32 KiB the 2 MiB file takes 64 of them, and 10 ms for each spreads the transfer
    // over roughly 640 ms. That leaves time for the pause to land in the middle.
    fixture.hub.pace(32 * 1024, std::chrono::milliseconds(10));
    std::uint64_t kept = 0;
    {
        AppRun first;
        ASSERT_TRUE(first.start("job-1", kModel).ok);
        ASSERT_TRUE(first.wait_for("job-1", "running"));
        ASSERT_TRUE(first.call("pause_model_download", {{"jobId", "job-1"}}).ok);
        // The pause command may answer before the transfer has come to rest, so the partial file
        // gets a moment to settle before its size is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kept = testing::read_file(partial()).size();
        // Both bounds are needed for the test to mean anything: an empty partial would make the
        // second run a fresh download, and a full one would leave nothing to resume.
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
    // The event is compared as text, so the order of the keys and the spelling 1.0 are part of
    // what is checked.
    EXPECT_EQ(done->dump(), R"({"jobId":"job-1","status":"completed","pct":1.0})");
    EXPECT_EQ(testing::read_file(destination()), content);
    EXPECT_FALSE(std::filesystem::exists(partial()));
    // The last download request is the one made by the second run, and it has to ask for a range.
    const auto range = fixture.hub.downloads().back().header("Range");
    ASSERT_TRUE(range);
    // Skips the six characters of "bytes=". For "bytes=65536-" this leaves "65536-", and stoul
    // stops at the dash and returns 65536.
    const std::size_t resumed_from = std::stoul(range->substr(6));
    // At least, not exactly, the measured size: the first run may have written a little more
    // between the measurement and its end.
    EXPECT_GE(resumed_from, kept);
    // Progress never claims more than 0.99 before the end.
    for (const auto& event : second.events()) {
        // The message filter matters because a running event may carry pct 1.0 when the file was
        // already in place, as the "Already downloaded" event does.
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
    // Pausing first means the cancel has to reach a job that is being held, not one that is moving
    // bytes.
    ASSERT_TRUE(app.call("pause_model_download", {{"jobId", "job-c"}}).ok);

    ASSERT_TRUE(app.call("cancel_model_download", {{"jobId", "job-c"}}).ok);

    const auto ended = app.wait_for("job-c", "canceled");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->dump(), R"({"jobId":"job-c","status":"canceled"})");
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(std::filesystem::exists(destination()));
    // Canceling a job that has already ended still answers ok, so a caller may repeat the command.
    EXPECT_TRUE(app.call("cancel_model_download", {{"jobId", "job-c"}}).ok);
}

TEST_F(DownloadCommands, ASecondStartOfTheSameFileIsRefusedWhileTheFirstRuns) {
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = numbered_bytes(512 * 1024)});
    // The 512 KiB file takes 32 slices of 16 KiB, which keeps the first job busy while the second
    // start is made.
    fixture.hub.pace(16 * 1024, std::chrono::milliseconds(10));
    AppRun app;
    ASSERT_TRUE(app.start("a", kModel).ok);

    // The same target in another spelling: the outer blanks are trimmed and the trailing slash is
    // ignored when targets are compared, though the error text still shows the slash.
    const auto second = app.start("b", std::string(" ") + kModel + "/ ");

    ASSERT_FALSE(second.ok);
    EXPECT_EQ(second.value, "acme/tiny/sub/tiny-Q4_K_M.gguf/ is already downloading for this "
                            "provider. Pause, resume, or cancel the existing job instead.");
    // The refusal must not disturb the job that holds the target.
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
        // A separate id for each case, bad-0 to bad-3, keeps wait_for from returning the failure
        // of an earlier case.
        const std::string job = "bad-" + std::to_string(index++);
        ASSERT_TRUE(app.start(job, model).ok) << model;
        const auto failed = app.wait_for(job, "failed");
        ASSERT_TRUE(failed) << model;
        EXPECT_EQ(failed->value("error", ""), error) << model;
        EXPECT_FALSE(failed->contains("pct"));
    }
    // The ids are judged before the network is used, so not even a listing is requested.
    EXPECT_TRUE(fixture.hub.requests().empty());
}

TEST_F(DownloadCommands, AnMlxJobIsRegisteredThenFailsAtOnce) {
    AppRun app;
    ASSERT_TRUE(app.start("mlx", "mlx-community/any", "mlx").ok);
    const auto failed = app.wait_for("mlx", "failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->dump(), R"({"jobId":"mlx","status":"failed","error":"MLX model )"
                              R"(management is only supported on Apple Silicon"})");
    // The failure is the only event: no running event comes before it.
    EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(DownloadCommands, AFileAlreadyInPlaceWithTheListedSizeIsNotFetchedAgain) {
    const std::string content = numbered_bytes(4096);
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = content});
    // The file is written with exactly the bytes the hub lists, so both its size and its digest
    // match.
    testing::write_file(destination(), content);
    AppRun app;

    ASSERT_TRUE(app.start("again", kModel).ok);

    ASSERT_TRUE(app.wait_for("again", "completed"));
    // The job still reports one running event, already at pct 1.0 with all 4096 bytes, before it
    // completes.
    const auto first = app.events().front();
    EXPECT_EQ(first.dump(), R"({"jobId":"again","status":"running","pct":1.0,"bytes":4096,)"
                            R"("totalBytes":4096,"currentFile":"sub/tiny-Q4_K_M.gguf",)"
                            R"("message":"Already downloaded"})");
    // Only file downloads are ruled out; asking the hub for its listing is still allowed.
    EXPECT_TRUE(fixture.hub.downloads().empty());
}

// A listed size the served file does not match fails the job; the file is never "Model ready".
TEST_F(DownloadCommands, AFileShorterThanItsListedSizeFailsTheJob) {
    // Only the listed size is raised to 1000. The hub serves its 10 bytes in full, so it is the
    // count against the listing that fails the job.
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf",
                    {.content = numbered_bytes(10), .listed_size = 1000});
    AppRun app;

    ASSERT_TRUE(app.start("short", kModel).ok);

    const auto failed = app.wait_for("short", "failed");
    ASSERT_TRUE(failed) << Json(app.events()).dump();
    EXPECT_EQ(failed->value("error", ""),
              "Stream error: the server sent 10 of the expected 1000 bytes");
    EXPECT_FALSE(std::filesystem::exists(destination()));
    for (const auto& event : app.events()) {
        EXPECT_NE(event.value("message", ""), "Model ready") << event.dump();
    }
}

// Bytes other than the listing's SHA-256 names fail the job and leave nothing in place.
TEST_F(DownloadCommands, BytesThatAreNotTheListedDigestFailTheJob) {
    const std::string content = numbered_bytes(4096);
    // The served bytes have the right length, so the digest alone can fail this job.
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf",
                    {.content = content, .listed_sha256 = std::string(64, 'a')});
    AppRun app;

    ASSERT_TRUE(app.start("forged", kModel).ok);

    const auto failed = app.wait_for("forged", "failed");
    ASSERT_TRUE(failed) << Json(app.events()).dump();
    EXPECT_EQ(failed->value("error", ""), "Model asset sub/tiny-Q4_K_M.gguf failed verification.");
    EXPECT_FALSE(std::filesystem::exists(destination()));
    // Rejected bytes must not stay behind as a partial file either, because a later start would
    // resume from them.
    EXPECT_FALSE(std::filesystem::exists(partial()));
    for (const auto& event : app.events()) {
        EXPECT_NE(event.value("message", ""), "Model ready") << event.dump();
    }
}

// A file in place of the listed size but other bytes is fetched again.
TEST_F(DownloadCommands, AFileInPlaceThatIsNotTheListedDigestIsReplaced) {
    const std::string content = numbered_bytes(4096);
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = content});
    // The old file has the same 4096 bytes of length as the listed one, so a comparison of sizes
    // alone would wrongly keep it.
    testing::write_file(destination(), std::string(4096, 'x'));
    AppRun app;

    ASSERT_TRUE(app.start("replace", kModel).ok);

    ASSERT_TRUE(app.wait_for("replace", "completed")) << Json(app.events()).dump();
    EXPECT_EQ(testing::read_file(destination()), content);
    // One download shows that the replacement was fetched, and fetched just once.
    EXPECT_EQ(fixture.hub.downloads().size(), 1u);
    for (const auto& event : app.events()) {
        EXPECT_NE(event.value("message", ""), "Already downloaded") << event.dump();
    }
}

// A file in place that is not the listed one stays until its replacement has arrived whole.
TEST_F(DownloadCommands, AFileInPlaceIsKeptWhenItsReplacementFails) {
    const std::string old = std::string(4096, 'x');
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf",
                    {.content = numbered_bytes(4096), .status = 503});
    testing::write_file(destination(), old);
    AppRun app;

    ASSERT_TRUE(app.start("refused", kModel).ok);

    ASSERT_TRUE(app.wait_for("refused", "failed")) << Json(app.events()).dump();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both files.
    EXPECT_TRUE(testing::read_file(destination()) == old);
}

TEST_F(DownloadCommands, AFileInPlaceIsKeptWhenItsReplacementIsCanceled) {
    // The old file has the listed length but other bytes, so the job begins a real replacement
    // that can be canceled halfway.
    const std::string old = std::string(1024 * 1024, 'x');
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = numbered_bytes(1024 * 1024)});
    fixture.hub.pace(16 * 1024, std::chrono::milliseconds(10));
    testing::write_file(destination(), old);
    AppRun app;
    ASSERT_TRUE(app.start("dropped", kModel).ok);
    ASSERT_TRUE(app.wait_for("dropped", "running"));

    ASSERT_TRUE(app.call("cancel_model_download", {{"jobId", "dropped"}}).ok);

    ASSERT_TRUE(app.wait_for("dropped", "canceled")) << Json(app.events()).dump();
    EXPECT_TRUE(testing::read_file(destination()) == old);
    // The cancel removes the new partial file while the old destination stays as it was.
    EXPECT_FALSE(std::filesystem::exists(partial()));
}

TEST_F(DownloadCommands, TheSetupPullAnswersWhenTheDownloadEndsOrWithTheRunnersError) {
    const std::string content = numbered_bytes(300 * 1024);
    fixture.hub.put(kRepo, "sub/tiny-Q4_K_M.gguf", {.content = content});
    AppRun app;

    // Unlike the start command, this one answers only after the download has ended, so the file
    // and the events can be checked without waiting.
    const auto pulled = app.call("pull_local_ai_model", {{"model", kModel}});

    ASSERT_TRUE(pulled.ok) << pulled.value.dump();
    EXPECT_EQ(testing::read_file(destination()), content);
    const auto events = app.events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back()["jobId"].get<std::string>().starts_with("onboarding:"));
    // The prefix "onboarding:" has 11 characters, which leaves 36 for the generated part of the
    // id.
    EXPECT_EQ(events.back()["jobId"].get<std::string>().size(), 11u + 36u);
    EXPECT_EQ(events.back()["status"], "completed");

    // Here the runner's refusal is the command's own answer, where a started job would report the
    // same words in a failed event.
    const auto refused = app.call("pull_local_ai_model", {{"model", "acme/tiny"}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Choose a specific GGUF model file for local setup.");
}

// Adds the commands for ONNX models to the hub fixture. Its start takes the app run as a parameter
// and uses another command and input shape than AppRun::start.
class OnDeviceModels : public DownloadCommands {
protected:
    testing::CommandAnswer start(AppRun& app, const std::string& job, const std::string& model) {
        return app.call("start_managed_local_model_download",
                        {{"input", {{"jobId", job}, {"runtime", "onnx"}, {"model", model}}}});
    }
    Json status(AppRun& app, const std::string& model) {
        return app
            .call("get_managed_local_model_status",
                  {{"input", {{"runtime", "onnx"}, {"model", model}}}})
            .value;
    }
    // The slash of acme/nli becomes two dashes in the folder name. Below it, snapshots holds one
    // folder for each revision and refs/main names the current one.
    std::filesystem::path model_dir() const {
        return fixture.home / ".vesktarn/models-onnx/hub/models--acme--nli";
    }
};

TEST_F(OnDeviceModels, TheModelFilesAreMirroredAtTheListedRevisionAndReportInstalled) {
    const std::string weights = numbered_bytes(200 * 1024);
    fixture.hub.put("acme/nli", "config.json", {.content = R"({"id2label":{}})"});
    fixture.hub.put("acme/nli", "onnx/model.onnx", {.content = weights});
    // This file is in the repository listing but is no part of the model, so the mirror has to
    // leave it out.
    fixture.hub.put("acme/nli", "run.py", {.content = "print()"});
    AppRun app;
    EXPECT_EQ(status(app, "acme/nli").dump(), R"({"runtime":"onnx","model":"acme/nli",)"
                                              R"("installed":false,"path":null,"message":null})");

    ASSERT_TRUE(start(app, "onnx-1", "acme/nli").ok);

    const auto done = app.wait_for("onnx-1", "completed");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->dump(), R"({"jobId":"onnx-1","status":"completed","pct":1.0,)"
                            R"("message":"Model ready"})");
    const auto snapshot = model_dir() / "snapshots" / fixture.hub.sha();
    EXPECT_EQ(testing::read_file(snapshot / "onnx/model.onnx"), weights);
    EXPECT_FALSE(std::filesystem::exists(snapshot / "run.py"));
    // The ref holds the revision itself, which leads a reader to the matching snapshot folder.
    EXPECT_EQ(testing::read_file(model_dir() / "refs/main"), fixture.hub.sha());
    for (const auto& request : fixture.hub.requests()) {
        // File requests have to name the listed revision, not a branch, so that a hub that changes
        // during the download cannot mix files of two revisions.
        if (request.target.find("/resolve/") != std::string::npos) {
            EXPECT_NE(request.target.find("/resolve/" + fixture.hub.sha() + "/"), std::string::npos)
                << request.target;
        }
    }
    const Json installed = status(app, "acme/nli");
    EXPECT_EQ(installed["installed"], true);
    // The reported path is the model's folder, not the snapshot inside it.
    EXPECT_EQ(installed["path"], model_dir().string());

    // A full URL names the same model as the short id, so the second job finds the files in place
    // and ends without "Model ready".
    ASSERT_TRUE(start(app, "onnx-2", fixture.hub.url() + "/acme/nli").ok);
    const auto again = app.wait_for("onnx-2", "completed");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->dump(), R"({"jobId":"onnx-2","status":"completed","pct":1.0,)"
                             R"("message":"Already downloaded"})");
}

TEST_F(OnDeviceModels, AModelFileIsKeptOnlyWhenItIsTheListedDigest) {
    const std::string weights = numbered_bytes(64 * 1024);
    // Worked out once and used through all three jobs, which relies on the hub keeping its
    // revision when the file is put again.
    const auto placed = model_dir() / "snapshots" / fixture.hub.sha() / "onnx/model.onnx";
    fixture.hub.put("acme/nli", "onnx/model.onnx",
                    {.content = weights, .listed_sha256 = std::string(64, 'a')});
    AppRun app;

    ASSERT_TRUE(start(app, "forged", "acme/nli").ok);
    const auto failed = app.wait_for("forged", "failed");
    ASSERT_TRUE(failed) << Json(app.events()).dump();
    EXPECT_EQ(failed->value("error", ""), "Model asset onnx/model.onnx failed verification.");
    EXPECT_FALSE(std::filesystem::exists(placed));
    // The ref is absent after a failed job, so nothing points to an incomplete snapshot.
    EXPECT_FALSE(std::filesystem::exists(model_dir() / "refs/main"));

    // Other bytes of the listed size in place stay while their replacement cannot be fetched.
    const std::string other(weights.size(), 'x');
    // Putting the file again drops the false digest, so this job fails through the 503 and not
    // through verification.
    fixture.hub.put("acme/nli", "onnx/model.onnx", {.content = weights, .status = 503});
    testing::write_file(placed, other);
    ASSERT_TRUE(start(app, "refused", "acme/nli").ok);
    ASSERT_TRUE(app.wait_for("refused", "failed")) << Json(app.events()).dump();
    EXPECT_TRUE(testing::read_file(placed) == other);

    // Once the hub serves them, they are fetched again.
    fixture.hub.put("acme/nli", "onnx/model.onnx", {.content = weights});
    ASSERT_TRUE(start(app, "replace", "acme/nli").ok);
    const auto done = app.wait_for("replace", "completed");
    ASSERT_TRUE(done) << Json(app.events()).dump();
    EXPECT_EQ(done->value("message", ""), "Model ready");
    EXPECT_EQ(testing::read_file(placed), weights);
}

TEST_F(OnDeviceModels, ARepositoryWithoutAnOnnxFileFailsNamingTheModelAsGiven) {
    // The name only begins like a model file: .onnx_data does not count as .onnx, so the
    // repository has no model to offer.
    fixture.hub.put("acme/nli", "onnx/model.onnx_data", {.content = "x"});
    AppRun app;
    ASSERT_TRUE(start(app, "none", " acme/nli ").ok);
    const auto failed = app.wait_for("none", "failed");
    ASSERT_TRUE(failed);
    // The error repeats the id with its blanks, which explains the double space before it and the
    // one after it.
    EXPECT_EQ(failed->value("error", ""), "No ONNX model files were found for  acme/nli ");
    EXPECT_FALSE(std::filesystem::exists(model_dir() / "snapshots"));

    // An id that cannot be parsed is refused by the start command itself, so no job exists and no
    // event is awaited.
    const auto refused = start(app, "bad", "not-a-model-id");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value,
              "Enter a Hugging Face id like mlx-community/Qwen3-1.7B-4bit or a full URL.");
}

// A free loopback port, for a server that takes its address from its environment.
int free_port() {
    // This socket only reserves a number and never listens. It is closed before the return so that
    // the server can bind the same port.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero from the initialisation, which asks the system to choose a free one;
    // getsockname then reads back the choice.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// The Ollama stand-in serving on a port of its own, pulling in 20 paced steps.
class OllamaPulls : public ::testing::Test {
protected:
    // Starts the server and returns only once it answers. A fatal failure here makes the test
    // framework skip the test body, so tests can rely on a live server.
    void SetUp() override {
        auto environment = testing::current_environment();
        environment["OLLAMA_HOST"] = fmt::format("127.0.0.1:{}", port_);
        environment["OLLAMA_MODELS"] = (home_ / "models").string();
        // Twenty steps of 40 ms make a pull last about 800 ms, long enough for a pause or cancel
        // to reach it while it runs.
        environment["STAND_IN_PULL_STEPS"] = "20";
        environment["STAND_IN_PULL_STEP_MS"] = "40";
        auto started =
            testing::ChildProcess::spawn({.argv = {testing::ollama_stand_in().string(), "serve"},
                                          .environment = environment,
                                          .log_file = std::nullopt});
        ASSERT_TRUE(started) << started.error();
        server_.emplace(std::move(*started));
        platform::http::Client client;
        // The process needs time before it listens, so failed probes are expected. 200 attempts
        // with 20 ms between them allow at least 4 seconds.
        for (int attempt = 0; attempt < 200; ++attempt) {
            platform::http::Request probe;
            probe.url = fmt::format("http://127.0.0.1:{}/api/tags", port_);
            if (auto answer = client.send(probe); answer && answer->status == 200) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the Ollama stand-in did not answer";
    }

    // The address ends in a slash, so these tests also cover joining the API path to such a base
    // URL.
    std::string base_url() const { return fmt::format("http://127.0.0.1:{}/", port_); }

    testing::TempDir home_{"tarn-ollama"};
    int port_ = free_port();
    // Declared after the directory and the port, so the server is destroyed first, while its
    // models directory still exists. It is optional because the process is started only in SetUp.
    std::optional<testing::ChildProcess> server_;
};

TEST_F(OllamaPulls, APullReportsEachStatusLineAndEndsCompleted) {
    AppRun app;
    ASSERT_TRUE(app.start("pull", "llama3.2:latest", "ollama", base_url()).ok);
    const auto done = app.wait_for("pull", "completed");
    ASSERT_TRUE(done);
    const auto events = app.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().dump(),
              R"({"jobId":"pull","status":"running","message":"pulling manifest"})");
    bool counted = false;
    for (const auto& event : events) {
        if (event.contains("totalBytes")) {
            counted = true;
            // Each event that carries a total has to give pct as the plain quotient: 5'000'000 of
            // 20'000'000 bytes is 0.25.
            EXPECT_EQ(event["totalBytes"], 20'000'000);
            EXPECT_DOUBLE_EQ(event["pct"].get<double>(),
                             event["bytes"].get<double>() / 20'000'000.0);
        }
    }
    // Without this flag the loop would pass even if no event carried any byte counts.
    EXPECT_TRUE(counted);
    EXPECT_EQ(events.back().dump(), R"({"jobId":"pull","status":"completed","pct":1.0})");
}

TEST_F(OllamaPulls, AnUnknownModelFailsWithTheServersError) {
    AppRun app;
    ASSERT_TRUE(app.start("missing", "missing-model", "ollama", base_url()).ok);
    const auto failed = app.wait_for("missing", "failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->value("error", ""), "pull model manifest: file does not exist");
}

// A pause ends an Ollama pull for good, whereas a paused hub download is held by its job.
TEST_F(OllamaPulls, APausedPullEndsAndLeavesTheRegistrySoItStartsAnew) {
    AppRun app;
    ASSERT_TRUE(app.start("p", "gemma4:latest", "ollama", base_url()).ok);
    ASSERT_TRUE(app.wait_for("p", "running"));
    ASSERT_TRUE(app.call("pause_model_download", {{"jobId", "p"}}).ok);
    const auto paused = app.wait_for("p", "paused");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->dump(), R"({"jobId":"p","status":"paused"})");
    // This is sent right after the paused event, so the job has to be out of the registry by the
    // time that event is seen.
    EXPECT_EQ(app.call("resume_model_download", {{"jobId", "p"}}).value,
              "No active download for job p");
    EXPECT_TRUE(app.start("p2", "gemma4:latest", "ollama", base_url()).ok)
        << "the same target is free again";
    ASSERT_TRUE(app.call("cancel_model_download", {{"jobId", "p2"}}).ok);
    EXPECT_TRUE(app.wait_for("p2", "canceled"));
}

TEST(OllamaPull, AServerThatIsNotThereFailsTheRequest) {
    AppRun app;
    testing::RefusingPort nobody;
    ASSERT_TRUE(app.start("gone", "llama3", "ollama", nobody.url("")).ok);
    const auto failed = app.wait_for("gone", "failed");
    ASSERT_TRUE(failed);
    // Only the prefix is compared, since the rest depends on how the connection failed.
    EXPECT_TRUE(failed->value("error", "").starts_with("Pull request failed: ")) << failed->dump();
}

// A server at the base URL that is no Ollama: a reply line or an error answer past what the pull
// reads of it ends the pull failed; a long line within that is read across its chunks.
TEST(OllamaPull, ReplyLinesAndErrorAnswersAreReadOnlyUpToTheirBound) {
    // 1 shifted left by 20 is 1048576, the same bound that the expected error text spells out.
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        std::string job; // also the base URL's path
        int status;
        std::string before; // then `blanks` blanks, then `after`
        std::size_t blanks;
        std::string after;
        std::string ended;
        std::vector<std::string> events;
    };
    // The first case sends one whole line, which is reported, and then 64 MiB with no line end.
    // The second sends as much blank text as an error body, and its message falls back on the
    // status. The third stays just below the bound: 11 characters, 1048512 blanks and 27 more make
    // a line of 1048550, 26 short of 1048576.
    const std::vector<Case> cases = {
        {"endless-line",
         200,
         "{\"status\":\"pulling manifest\"}\n",
         64 * kMiB,
         "",
         "failed",
         {R"({"jobId":"endless-line","status":"running","message":"pulling manifest"})",
          R"({"jobId":"endless-line","status":"failed","error":"Stream error: a status line )"
          R"(is longer than 1048576 bytes"})"}},
        {"endless-error",
         500,
         "",
         64 * kMiB,
         "",
         "failed",
         {R"({"jobId":"endless-error","status":"failed","error":"Ollama error 500 Internal )"
          R"(Server Error: 500 Internal Server Error"})"}},
        {"long-line",
         200,
         "{\"digest\":\"",
         kMiB - 64,
         "\",\"status\":\"pulling layer\"}\n{\"status\":\"success\"}\n",
         "completed",
         {R"({"jobId":"long-line","status":"running","message":"pulling layer"})",
          R"({"jobId":"long-line","status":"completed","pct":1.0})"}},
    };
    testing::LoopbackHttpServer server;
    for (const auto& row : cases) {
        // The handler refers to its row by reference, which holds because cases is declared before
        // the server and so outlives it.
        server.route("/" + row.job + "/api/pull", [&row](const testing::HttpRequestSeen&,
                                                         testing::HttpReply& reply) {
            reply.begin_chunked(row.status, {{"Content-Type", "application/x-ndjson"}});
            // The pull may hang up at its bound, long before 64 MiB have gone out. A send that
            // reports failure ends the handler without further writes.
            if (reply.send_chunk(row.before) && reply.send_blank_chunks(row.blanks)) {
                reply.send_chunk(row.after);
                reply.end_chunked();
            }
        });
    }
    AppRun app;
    for (const auto& row : cases) {
        ASSERT_TRUE(app.start(row.job, "llama3", "ollama", server.url("/" + row.job)).ok);
        // Waiting for the final status first ensures that the job's list of events is complete
        // when it is compared.
        ASSERT_TRUE(app.wait_for(row.job, row.ended)) << row.job;
        std::vector<std::string> events;
        for (const auto& event : app.events()) {
            // One app run serves all the cases, so the events of the other jobs have to be
            // filtered out.
            if (event["jobId"] == row.job) {
                events.push_back(event.dump());
            }
        }
        // The whole list is compared, so an extra event fails the case as surely as a missing one.
        EXPECT_EQ(events, row.events) << row.job;
    }
}

} // namespace
} // namespace tarn::models::downloads
