#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "fakes/http_server.hpp"
#include "local_ai/install.hpp"
#include "local_ai/local_ai_home.hpp"
#include "local_ai/ollama_runtime.hpp"
#include "local_ai/process.hpp"
#include "local_ai/service_control.hpp"
#include "local_ai/shutdown.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/runtime_stand_ins.hpp"

namespace tarn::testing {
namespace {

namespace fs = std::filesystem;
using local_ai::LocalAIProviderType;

// A service that is absent and one without models both give an empty list, which lets a caller
// poll until models appear.
std::vector<std::string> model_ids(const Json& status, const std::string& service) {
    for (const auto& found : status["services"]) {
        if (found["name"] == service) {
            return found["models"].get<std::vector<std::string>>();
        }
    }
    return {};
}

// Looks at the direct children of the temp folder and compares only the start of their names, so
// whatever follows the prefix does not matter. The installs are expected to clear away these
// folders on success and on failure.
bool temp_roots_left(const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        if (entry.path().filename().string().starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

class RuntimeLifecycle : public ::testing::Test {
protected:
    LocalAiHome home_;

    void publish_llamacpp(const std::string& tag = "b6123") {
        home_.releases().publish_llamacpp(tag,
                                          archive_bytes(write_tar_gz, llamacpp_release_entries()));
    }
    // Returns the payload even when the call failed, since EXPECT does not stop the test. Commands
    // with nothing to report answer null, hence the comparisons with nullptr.
    Json ok(const std::string& command, const Json& arguments = Json::object()) {
        const auto answer = home_.call(command, arguments);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }
    std::string error(const std::string& command, const Json& arguments = Json::object()) {
        const auto answer = home_.call(command, arguments);
        EXPECT_FALSE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    }
};

TEST_F(RuntimeLifecycle, LlamacppInstallsStartsServesItsModelsAndStopsLeavingNothingRunning) {
    publish_llamacpp();
    const std::string binary = (home_.state() / "local-ai/llama-cpp/vesk-tarn-ai-cpp").string();
    EXPECT_EQ(ok("install_local_ai"), binary);
    EXPECT_EQ(read_file(binary), stand_in_bytes(llama_server_stand_in()));
    EXPECT_TRUE(fs::exists(home_.state() / "local-ai/llama-cpp/libggml-base.so"));
    EXPECT_FALSE(temp_roots_left("vesk-tarn-llamacpp-"));
    // Installing again must find the binary in place and return the same path without asking the
    // release server anything, so the number of requests stays as it was.
    const auto requests = home_.releases().requested_paths().size();
    EXPECT_EQ(ok("install_local_ai"), binary);
    EXPECT_EQ(home_.releases().requested_paths().size(), requests);

    EXPECT_EQ(error("start_local_ai"), "Download a model before starting local AI.");
    write_file(home_.models() / "org/tiny-q4.gguf", "gguf");
    // The provider named here does not decide what runs: "ollama" is passed, yet the process
    // recorded is the llama.cpp one.
    EXPECT_EQ(ok("start_local_ai", {{"providerType", "ollama"}}), nullptr);
    const auto pid = home_.recorded_pid("llamacpp.pid");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(process_alive(*pid));

    const Json status = ok("detect_local_ai");
    EXPECT_EQ(model_ids(status, "Local AI"), std::vector<std::string>{"org/tiny-q4.gguf"});
    EXPECT_EQ(status["has_binary"], true);
    const Json listed = ok("list_local_ai_models");
    EXPECT_EQ(listed["models"][0]["id"], "org/tiny-q4.gguf");
    // Four is the length of the "gguf" text written above.
    EXPECT_EQ(listed["models"][0]["size_bytes"], 4);
    const Json services = ok("list_managed_local_ai_services");
    // The list has a fixed order, Ollama first and llama.cpp second. Other tests here index it by
    // position.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0]["id"], "local-ai-ollama");
    EXPECT_EQ(services[0]["install_state"], "not_installed");
    const Json& llamacpp = services[1];
    EXPECT_EQ(llamacpp["runtime_state"], "running");
    EXPECT_EQ(llamacpp["health_state"], "healthy");
    EXPECT_EQ(llamacpp["version"], "b6123");
    EXPECT_EQ(llamacpp["metadata"]["pid"], *pid);
    EXPECT_EQ(llamacpp["metadata"]["models"], Json::array({"org/tiny-q4.gguf"}));

    // A second start serves the current models from a fresh server.
    write_file(home_.models() / "second.gguf", "gguf");
    // The restart has to pick up second.gguf, which was added while the old server was running.
    // The old pid must be gone afterwards.
    const Json control = ok("control_local_ai", {{"action", "restart"}});
    EXPECT_EQ(control["message"], "Local AI restarted.");
    EXPECT_EQ(model_ids(control["status"], "Local AI"),
              (std::vector<std::string>{"org/tiny-q4.gguf", "second.gguf"}));
    EXPECT_FALSE(process_alive(*pid));
    const auto restarted = home_.recorded_pid("llamacpp.pid");
    ASSERT_TRUE(restarted);

    // The request finds second.gguf despite its capitals and trailing blank, and the answer
    // repeats the text exactly as it was sent.
    const Json removed = ok("remove_local_ai_model", {{"model", "Second.GGUF "}});
    EXPECT_EQ(removed["model"], "Second.GGUF ");
    EXPECT_EQ(removed["message"], "Model removed.");
    EXPECT_EQ(model_ids(removed["status"], "Local AI"),
              std::vector<std::string>{"org/tiny-q4.gguf"});

    const Json stopped = ok("control_local_ai", {{"action", "stop"}});
    EXPECT_EQ(stopped["message"], "Local AI is stopped.");
    EXPECT_EQ(stopped["status"]["services"], Json::array());
    const auto executable = fs::path(binary);
    // Asks for processes by executable path instead of by pid file, so a server that no file
    // records would still be noticed.
    EXPECT_TRUE(home_
                    .run(local_ai::process_ids_for_executable_path(home_.harness().app().runtime(),
                                                                   executable))
                    .empty());
    EXPECT_FALSE(home_.recorded_pid("llamacpp.pid"));
    // Stopping when nothing runs is a success with the same message, not an error.
    EXPECT_EQ(ok("control_local_ai", {{"action", "stop"}})["message"], "Local AI is stopped.");
}

TEST_F(RuntimeLifecycle, OllamaInstallsWithProgressAndAnswersChatsThroughTheBackend) {
    home_.releases().publish_ollama(archive_bytes(write_tar_zst, ollama_release_entries()));
    ProgressRecorder progress;
    auto& runtime = home_.harness().app().runtime();
    const auto installed = home_.run(local_ai::install_local_ai_runtime_for_provider(
        runtime, progress.sink(), LocalAIProviderType::Ollama, false));
    ASSERT_TRUE(installed) << installed.error();
    const fs::path local_ai = home_.state() / "local-ai";
    EXPECT_EQ(*installed, (local_ai / "ollama").string());
    EXPECT_TRUE(fs::exists(local_ai / "bin/ollama"));
    // The payload file lists the top-level names the install put into the folder. The executable
    // is present both as "ollama" and under "bin".
    EXPECT_EQ(read_file(local_ai / ".ollama-runtime-payload.json"),
              "[\n  \"bin\",\n  \"lib\",\n  \"ollama\"\n]");
    const auto events = progress.events();
    // Four is the minimum for the checks below: the opening event, the 100% download, the
    // extraction and the final message.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().dump(), R"({"service_id":"local-ai-ollama","stage":"download",)"
                                     R"("progress":0.0,"message":"Downloading Local AI..."})");
    double last = 0;
    // Covers everything between the opening event and the last two. With four events only index 1
    // is visited, since 1 + 2 < 4 but 2 + 2 is not. Progress may stand still but must not go back.
    for (std::size_t i = 1; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i]["stage"], "download");
        EXPECT_GE(events[i]["progress"].get<double>(), last);
        last = events[i]["progress"].get<double>();
    }
    EXPECT_EQ(events[events.size() - 3]["message"], "Downloading Local AI... 100%");
    // The download fills the first half of the overall progress, so its 100% is reported as 0.5.
    EXPECT_EQ(events[events.size() - 3]["progress"], 0.5);
    EXPECT_EQ(events[events.size() - 2]["stage"], "extract");
    EXPECT_EQ(events.back()["message"], "Local AI installed");
    EXPECT_FALSE(temp_roots_left("vesk-tarn-ollama-"));

    // Set before the start because a child process takes its environment when it is launched. The
    // bare name comes back with ":latest" added.
    ScopedEnv models{{"STAND_IN_MODELS", "llama3.2"}};
    const auto started = home_.run(local_ai::start_ollama_service(runtime));
    ASSERT_TRUE(started) << started.error();
    // The trailing slash and blank are deliberate. The error texts below show the address without
    // them.
    const std::string base = "http://127.0.0.1:11434/ ";
    EXPECT_EQ(ok("list_ollama_models", {{"baseUrl", base}}), Json::array({"llama3.2:latest"}));
    const Json request{{"model", "llama3.2"},
                       {"stream", false},
                       {"messages", {{{"role", "user"}, {"content", "hello"}}}}};
    const Json answer = ok("chat_ollama", {{"baseUrl", base}, {"request", request}});
    EXPECT_EQ(answer["message"]["content"], "Stand-in reply to: hello");
    EXPECT_EQ(answer["done"], true);
    // A streamed reply is a series of JSON objects, not one document, so this command, which
    // decodes a single reply, reports a decoding error.
    Json streamed = request;
    streamed["stream"] = true;
    EXPECT_TRUE(error("chat_ollama", {{"baseUrl", base}, {"request", streamed}})
                    .starts_with("Failed to decode Ollama response from http://127.0.0.1:11434: "));
    // An error from the server is passed on with its status and its body, where the model name
    // already carries the ":latest" tag.
    Json unknown = request;
    unknown["model"] = "absent";
    EXPECT_EQ(
        error("chat_ollama", {{"baseUrl", base}, {"request", unknown}}),
        R"(Ollama error 404 Not Found: {"error":"model \"absent:latest\" not found, try pulling it first"})");

    const Json services = ok("list_managed_local_ai_services");
    const Json& ollama = services[0];
    EXPECT_EQ(ollama["runtime_state"], "running");
    EXPECT_EQ(ollama["version"], "0.5.7");
    EXPECT_EQ(ollama["metadata"]["loaded_models"][0]["name"], "llama3.2:latest");
    // A runtime setting nobody has chosen is listed as null.
    EXPECT_EQ(ollama["config"]["runtime_settings"]["flash_attention"], nullptr);

    const auto stopped = home_.run(local_ai::stop_ollama_service(runtime));
    ASSERT_TRUE(stopped) << stopped.error();
    const fs::path executable = local_ai / "ollama";
    EXPECT_TRUE(home_.run(local_ai::process_ids_for_executable_path(runtime, executable)).empty());
    EXPECT_EQ(error("list_ollama_models", {{"baseUrl", base}}),
              "Cannot connect to Ollama at http://127.0.0.1:11434. Make sure Ollama is running "
              "(ollama serve).");
}

TEST_F(RuntimeLifecycle, AHostileOrCutUpdateIsRefusedAndTheOldRuntimeKeepsWorking) {
    publish_llamacpp();
    ASSERT_TRUE(home_.call("install_local_ai").ok);
    const fs::path binary = home_.state() / "local-ai/llama-cpp/vesk-tarn-ai-cpp";
    write_file(home_.models() / "tiny.gguf", "gguf");
    auto& runtime = home_.harness().app().runtime();
    // The final true makes the install go ahead although a runtime is already in place. Without
    // that the broken releases below might never be fetched.
    const auto force = [&] {
        return home_.run(local_ai::install_local_ai_runtime_for_provider(
            runtime, [](const Json&) {}, LocalAIProviderType::Llamacpp, true));
    };
    // Starts from the entries of a good release, so the one added entry is the only reason for the
    // refusal.
    auto hostile = llamacpp_release_entries();
    hostile.push_back({"../escape", ArchiveEntry::Kind::File, "x"});
    home_.releases().publish_llamacpp("b6124", archive_bytes(write_tar_gz, hostile));
    EXPECT_EQ(force().error(),
              "Failed to extract tar.gz archive: ../escape: entry leaves the destination");

    // The three releases fail at different stages: this one during the download, the one before
    // while unpacking, the next on opening. Each has its own error text.
    home_.releases().publish_llamacpp(
        "b6125", archive_bytes(write_tar_gz, llamacpp_release_entries()), AssetDelivery::Truncated);
    EXPECT_TRUE(force().error().starts_with("Download error: ")) << force().error();

    home_.releases().publish_llamacpp("b6126", "not an archive at all");
    EXPECT_TRUE(force().error().starts_with("Failed to open tar.gz archive: ")) << force().error();

    EXPECT_FALSE(temp_roots_left("vesk-tarn-llamacpp-"));
    // An entry that climbed out of a folder directly under the temp folder would land here.
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escape"));
    EXPECT_EQ(read_file(binary), stand_in_bytes(llama_server_stand_in()));
    // A null answer means the start worked, so the runtime survived all three failed updates in a
    // usable state.
    EXPECT_EQ(home_.call("start_local_ai").value, nullptr);
}

TEST_F(RuntimeLifecycle, AServerOfSomeoneElseOnThePortIsNeitherStoppedNorStartedOver) {
    publish_llamacpp();
    ASSERT_TRUE(home_.call("install_local_ai").ok);
    write_file(home_.models() / "tiny.gguf", "gguf");
    // Port 11454 is where the managed llama.cpp server is looked for, and an answer on /v1/models
    // makes this one count as running.
    LoopbackHttpServer foreign(FixedPort{11454});
    foreign.route("/v1/models", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, R"({"data":[{"id":"theirs"}]})");
    });
    EXPECT_EQ(error("start_local_ai"),
              "Local AI is already running outside Tarn. Stop it and try again.");
    // Stop and restart share the conflict message of the managed service, while start has a
    // shorter text of its own.
    EXPECT_EQ(error("stop_local_ai"), "LLaMA.cpp is already running outside Tarn. Stop it before "
                                      "starting the Tarn-managed service.");
    EXPECT_EQ(error("restart_local_ai"), "LLaMA.cpp is already running outside Tarn. Stop it "
                                         "before starting the Tarn-managed service.");
    const Json services = ok("list_managed_local_ai_services");
    EXPECT_EQ(services[1]["runtime_state"], "error");
    EXPECT_EQ(services[1]["capabilities"]["start"], false);
    EXPECT_EQ(services[1]["metadata"]["external_endpoint_conflict"], true);
    // Detection still reports what answers on the port, so the foreign model is listed although
    // the service cannot be controlled.
    EXPECT_EQ(model_ids(ok("detect_local_ai"), "Local AI"), std::vector<std::string>{"theirs"});
}

TEST_F(RuntimeLifecycle, QuittingEndsOurServersButNotOneTheUserRuns) {
    publish_llamacpp();
    ASSERT_TRUE(home_.call("install_local_ai").ok);
    write_file(home_.models() / "tiny.gguf", "gguf");
    ASSERT_EQ(ok("start_local_ai"), nullptr);
    const auto ours = home_.recorded_pid("llamacpp.pid");
    ASSERT_TRUE(ours);
    // Declared before the child so that the folder outlives the object of the process using it.
    TempDir store;
    auto theirs = ChildProcess::spawn({.argv = {ollama_stand_in().string(), "serve"},
                                       .environment = {{"OLLAMA_MODELS", store.path().string()}}});
    ASSERT_TRUE(theirs);
    local_ai::stop_managed_runtimes_at_exit(home_.harness().app().runtime());
    // Waits up to 50 × 20 ms, about one second, because the process may still be ending when the
    // call returns.
    for (int attempt = 0; attempt < 50 && process_alive(*ours); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(process_alive(*ours));
    EXPECT_TRUE(process_alive(theirs->pid()));
}

TEST_F(RuntimeLifecycle, AStalePidFileNamingAnotherProcessNeverGetsItKilled) {
    publish_llamacpp();
    ASSERT_TRUE(home_.call("install_local_ai").ok);
    auto other = ChildProcess::spawn({.argv = {"sleep", "60"}});
    ASSERT_TRUE(other);
    // Imitates a pid that now belongs to an unrelated program. The pid is alive, but its command
    // is not the installed server, so the stop must clear the file and leave the process alone.
    write_file(home_.state() / "local-ai/pids/llamacpp.pid", std::to_string(other->pid()));
    EXPECT_EQ(ok("stop_local_ai"), nullptr);
    EXPECT_TRUE(process_alive(other->pid()));
    EXPECT_FALSE(home_.recorded_pid("llamacpp.pid"));
}

TEST_F(RuntimeLifecycle, ARuntimeThatDiesAtStartIsReportedAfterItsWait) {
    publish_llamacpp();
    ASSERT_TRUE(home_.call("install_local_ai").ok);
    write_file(home_.models() / "tiny.gguf", "gguf");
    ScopedEnv crash{{"STAND_IN_START", "crash"}};
    EXPECT_EQ(error("start_local_ai"), "Local AI did not start within 15 seconds");
    const auto log = read_file(home_.state() / "logs/local-ai.log");
    EXPECT_NE(log.find("] [WARN] LLaMA.cpp service did not start within 15 seconds\n"),
              std::string::npos);
}

TEST_F(RuntimeLifecycle, AnOllamaTheUserRunsIsDetectedAndLeftAlone) {
    TempDir store;
    auto theirs = ChildProcess::spawn({.argv = {ollama_stand_in().string(), "serve"},
                                       .environment = {{"OLLAMA_MODELS", store.path().string()},
                                                       {"STAND_IN_MODELS", "qwen3,llama3.2"}}});
    ASSERT_TRUE(theirs);
    // Starts with an empty list so the first check finds no models and the loop runs. It then
    // repeats the detection, at most 50 times, until the new server answers.
    Json status{{"services", Json::array()}};
    for (int attempt = 0; attempt < 50 && model_ids(status, "Ollama").empty(); ++attempt) {
        status = ok("detect_local_ai");
    }
    EXPECT_EQ(model_ids(status, "Ollama"),
              (std::vector<std::string>{"llama3.2:latest", "qwen3:latest"}));
    EXPECT_EQ(status["services"][0]["endpoint"], "http://127.0.0.1:11434");
    EXPECT_EQ(status["services"][0]["provider_type"], "ollama");
    auto& runtime = home_.harness().app().runtime();
    // With nothing installed, both calls are refused on that ground, before the foreign server
    // could be touched.
    EXPECT_EQ(home_.run(local_ai::stop_ollama_service(runtime)).error(),
              "Tarn-managed Ollama is not installed. Leaving external Ollama alone.");
    EXPECT_EQ(home_.run(local_ai::start_ollama_service(runtime)).error(),
              "Local AI is not installed yet");
    // The managed entry reads "stopped" and not "error", although a foreign server answers on the
    // port, because no managed runtime is installed here.
    EXPECT_EQ(ok("list_managed_local_ai_services")[0]["runtime_state"], "stopped");
    EXPECT_TRUE(process_alive(theirs->pid()));
}

} // namespace
} // namespace tarn::testing
