// Figures for the local AI commands against the Ollama stand-in; prints, never asserts.
//   bench_local_ai [rounds]
//
// chat_ollama through the backend (the whole answer in one reply, as the command gives it)
// against the stand-in's raw NDJSON stream read by a bare HTTP client: time to the first piece
// and content bytes per second. Then detect_local_ai with no local server listening (every
// probe, the hardware read included) against one bare refused probe.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/http/client.hpp"
#include "support/command_harness.hpp"
#include "support/process.hpp"
#include "support/runtime_stand_ins.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarn::bench::fail_with;
using tarn::bench::machine_load;
using tarn::bench::median;
using tarn::bench::millis_since;

constexpr int kPieces = 4000;
constexpr const char* kBase = "http://127.0.0.1:11434";
// The backend's answer may take this much longer than the raw stream's last byte.
constexpr double kGoalRatio = 1.5;

// One builder serves both sides, so the model, the prompt and the requested length stay equal and
// the content sizes can be compared.
Json chat_request(bool stream) {
    return {{"model", "bench"},
            {"stream", stream},
            {"options", {{"num_predict", kPieces}}},
            {"messages", {{{"role", "user"}, {"content", "go"}}}}};
}

// Times count from just before the request is sent. content_bytes counts the decoded message text,
// not the JSON around it.
struct Timing {
    double first_ms = 0;
    double total_ms = 0;
    std::size_t content_bytes = 0;
};

// The stand-in's stream read piece by piece: the first piece's arrival and the last byte's.
Timing raw_stream() {
    platform::http::Client client;
    platform::http::Request request;
    request.method = "POST";
    request.url = std::string(kBase) + "/api/chat";
    request.body = chat_request(true).dump();
    request.proxy = platform::http::Proxy{};
    // The clock starts after the request is built but before the exchange starts, so first_ms
    // includes connecting and sending.
    const auto started = Clock::now();
    auto exchange = client.start(request);
    if (!exchange->wait_head()) {
        fail_with("the stand-in did not answer");
    }
    Timing timing;
    std::string pending;
    while (true) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            fail_with("the stand-in's stream broke: " + chunk.error());
        }
        if (chunk->end) {
            break;
        }
        // Zero doubles as "not set yet", so later chunks leave the first arrival alone. What is
        // timed is the first chunk of bytes, whether or not it holds a whole line.
        if (timing.first_ms == 0) {
            timing.first_ms = millis_since(started);
        }
        pending += chunk->bytes;
        // Chunks need not end where lines end, so one may bring several lines or half of one.
        // After `{..}\n{"mes` the first object is parsed and erased, and `{"mes` waits in pending
        // for the next chunk. Each complete line must carry a string at message.content, the
        // closing one included.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const Json line = Json::parse(pending.substr(0, end));
            timing.content_bytes += line["message"]["content"].get<std::string>().size();
            pending.erase(0, end + 1);
        }
    }
    // Parsing happens inside the read loop, so this total includes decoding the lines as well as
    // receiving them.
    timing.total_ms = millis_since(started);
    return timing;
}

Timing backend_chat(const testing::CommandHarness& harness) {
    const auto started = Clock::now();
    const auto answer =
        harness.call("chat_ollama", {{"baseUrl", kBase}, {"request", chat_request(false)}});
    if (!answer.ok) {
        fail_with("chat_ollama failed: " + answer.value.dump());
    }
    Timing timing;
    // The answer arrives in one reply, so its first piece and its last byte share one time.
    timing.total_ms = timing.first_ms = millis_since(started);
    timing.content_bytes = answer.value["message"]["content"].get<std::string>().size();
    return timing;
}

// The result of the send is dropped because a refusal is the expected outcome; only the time until
// it returns counts. Building the client stays outside the clock.
double bare_refused_probe_ms() {
    platform::http::Client client;
    platform::http::Request request;
    request.url = "http://127.0.0.1:11454/v1/models";
    request.proxy = platform::http::Proxy{};
    const auto started = Clock::now();
    (void)client.send(request);
    return millis_since(started);
}

// Divides by 2^20 for MiB and by 1000 for seconds: 1,048,576 bytes in 500 ms give 2 MiB/s.
double mib_per_second(std::size_t bytes, double millis) {
    return static_cast<double>(bytes) / (1 << 20) / (millis / 1000);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    testing::TempDir home;
    // HOME is redirected before the harness is built, and destruction in reverse order removes the
    // harness before HOME is restored and the directory goes.
    testing::ScopedEnv env{{"HOME", home.path().string()}};
    testing::CommandHarness harness;

    std::vector<double> detect_ms;
    std::vector<double> probe_ms;
    for (int round = 0; round < rounds; ++round) {
        const auto started = Clock::now();
        const auto status = harness.call("detect_local_ai");
        detect_ms.push_back(millis_since(started));
        // A server that answers would turn this into a measurement of successful probes, so the
        // run stops instead of printing a misleading figure.
        if (!status.ok || !status.value["services"].empty()) {
            fail_with("a local model server answers already; stop it first");
        }
        probe_ms.push_back(bare_refused_probe_ms());
    }

    testing::TempDir store;
    // The model name given here is the one chat_request asks for. The store is declared before the
    // child, so the directory outlives the process handle.
    auto stand_in = testing::ChildProcess::spawn(
        {.argv = {testing::ollama_stand_in().string(), "serve"},
         .environment = {{"OLLAMA_MODELS", store.path().string()}, {"STAND_IN_MODELS", "bench"}}});
    if (!stand_in) {
        fail_with("cannot start the Ollama stand-in: " + stand_in.error());
    }
    // Up to 100 tries with 20 ms between them allow about two seconds plus the calls' own time.
    // Running out is not reported here; the first raw_stream then fails.
    for (int attempt = 0;
         attempt < 100 && !harness.call("list_ollama_models", {{"baseUrl", kBase}}).ok; ++attempt) {
        std::this_thread::sleep_for(20ms);
    }
    std::vector<double> raw_first;
    std::vector<double> raw_total;
    std::vector<double> backend_total;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const Timing raw = raw_stream();
        const Timing backend = backend_chat(harness);
        raw_first.push_back(raw.first_ms);
        raw_total.push_back(raw.total_ms);
        backend_total.push_back(backend.total_ms);
        bytes = backend.content_bytes;
        if (raw.content_bytes != backend.content_bytes) {
            fail_with("the backend's answer and the raw stream differ");
        }
    }

    const double first_ratio = median(backend_total) / median(raw_first);
    // The byte count cancels out, leaving raw time over backend time: 30 ms raw against 40 ms
    // through the backend gives 0.75. The printed goal of 1 / 1.5, about 0.67, is therefore the
    // same limit as kGoalRatio seen from the other side.
    const double throughput_ratio =
        mib_per_second(bytes, median(backend_total)) / mib_per_second(bytes, median(raw_total));
    fmt::print("bench_local_ai: {} rounds, {} pieces ({} content bytes) per chat  {}\n", rounds,
               kPieces, bytes, machine_load());
    fmt::print("chat_ollama via backend, whole answer      median {:8.3f} ms\n",
               median(backend_total));
    fmt::print("  floor: raw stream, first piece            median {:8.3f} ms\n",
               median(raw_first));
    fmt::print("  floor: raw stream, last byte              median {:8.3f} ms\n",
               median(raw_total));
    fmt::print("first-chunk ratio (backend / raw first)    {:8.2f}x\n", first_ratio);
    fmt::print("throughput ratio (backend / raw stream)    {:8.2f}  (goal >= {:.2f})\n",
               throughput_ratio, 1 / kGoalRatio);
    fmt::print("detect_local_ai, nothing listening         median {:8.3f} ms\n", median(detect_ms));
    // The factor tells how many bare probes one detection costs: 12 ms against 3 ms prints 4.0x.
    fmt::print("  floor: one bare refused probe             median {:8.3f} ms  ({:.1f}x)\n",
               median(probe_ms), median(detect_ms) / median(probe_ms));
    tarn::bench::print_goal_row({"chat_ollama whole answer vs the raw stream",
                                 median(backend_total), median(raw_total), kGoalRatio});
    tarn::bench::print_figure_row("chat_ollama whole answer vs the raw first piece",
                                  median(backend_total), median(raw_first));
    tarn::bench::print_figure_row("detect_local_ai, nothing listening, vs one probe",
                                  median(detect_ms), median(probe_ms));
    return 0;
}
