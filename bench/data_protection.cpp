// Figures for Data Protection's redaction; prints, never asserts.
//   bench_data_protection [rounds]
// On the generated test bundle, for a 2 KB and a 64 KB text: data_protection_redact_text through
// the command table against the floor, the redaction alone (goal <= 1.1x), with the share of the
// same windows only tokenised and run on the ONNX layer, the redaction posted to the blocking pool
// and an empty job posted there beside it; and the time a protected prompt waits before its first
// model request, the command's answer, against the redaction alone (goal: the redaction plus
// <= 5 ms).

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/onnx/session.hpp"
#include "platform/tokenizer/tokenizer.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/redaction.hpp"
#include "support/command_harness.hpp"
#include "support/privacy_model.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarn;
using bench::fail_with;
using bench::machine_load;
using bench::median;
using bench::millis_since;
using platform::tokenizer::Encoding;
namespace data_protection = policies::data_protection;

constexpr double kGoalRatio = 1.1;
constexpr double kGoalOverheadMs = 5;

// Words of the test model's vocabulary, a few of them entities, repeated to `bytes`.
std::string text_of(std::size_t bytes) {
    static const std::vector<std::string> sentences{
        "hello world, call John Smith today. ", "mail alice@example.com now. ",
        "the key is sk-live and that is all. ", "Alice and Bob said hello to the world. "};
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += sentences[i % sentences.size()];
    }
    text.resize(bytes);
    return text;
}

// The redaction runtime's tokenizer and session, loaded as it loads them, run on every window
// with no decoding: what the ONNX layer alone takes for the text.
class Floor {
public:
    explicit Floor(const std::filesystem::path& bundle)
        : tokenizer_(load_tokenizer(bundle)), session_(load_session(bundle)) {}

    void run(const std::string& text) const {
        auto encoding = tokenizer_.encode(text, true);
        if (!encoding) {
            fail_with("the floor could not tokenise: " + encoding.error());
        }
        run_window(*encoding);
        for (const Encoding& window : encoding->overflowing) {
            run_window(window);
        }
    }

private:
    static platform::tokenizer::Tokenizer load_tokenizer(const std::filesystem::path& bundle) {
        auto tokenizer = platform::tokenizer::Tokenizer::from_file(bundle / "tokenizer.json");
        if (!tokenizer || !tokenizer->set_truncation(data_protection::kWindowTokens,
                                                     data_protection::kWindowStride)) {
            fail_with("the floor could not load the tokenizer");
        }
        return std::move(*tokenizer);
    }

    static platform::onnx::Session load_session(const std::filesystem::path& bundle) {
        auto session = platform::onnx::Session::load(bundle / "onnx" / "model_q4f16.onnx",
                                                     data_protection::kSessionOptions);
        if (!session) {
            fail_with("the floor could not load the model: " + session.error().message);
        }
        return std::move(*session);
    }

    void run_window(const Encoding& window) const {
        const std::vector<std::int64_t> ids(window.ids.begin(), window.ids.end());
        const std::vector<std::int64_t> mask(window.attention_mask.begin(),
                                             window.attention_mask.end());
        const std::vector<std::int64_t> shape{1, static_cast<std::int64_t>(ids.size())};
        const std::vector<platform::onnx::Int64Input> inputs{{"input_ids", shape, ids},
                                                             {"attention_mask", shape, mask}};
        if (!session_.run(inputs, {session_.output_names().front()})) {
            fail_with("the floor's run failed");
        }
    }

    platform::tokenizer::Tokenizer tokenizer_;
    platform::onnx::Session session_;
};

void measure(const testing::CommandHarness& harness, const Floor& floor, std::size_t bytes,
             int rounds) {
    const std::string text = text_of(bytes);
    const Json arguments{{"text", text}};
    // The answer as it reaches the page: parsing it is the page's work, in the web view.
    const auto command = [&] {
        const auto answer = harness.call_text("data_protection_redact_text", arguments);
        if (!answer.ok || !answer.json_text.contains("\"changed\":true")) {
            fail_with("the command did not redact: " + answer.json_text.substr(0, 200));
        }
    };
    const auto redaction = [&] {
        if (!data_protection::redact_text_sync(text)) {
            fail_with("the redaction failed");
        }
    };
    // `work` posted to the blocking pool, where the command must run the redaction, and awaited.
    const auto posted = [&](const auto& work) {
        std::promise<void> done;
        auto finished = done.get_future();
        boost::asio::post(harness.app().runtime().blocking_pool(), [&] {
            work();
            done.set_value();
        });
        finished.wait();
    };
    // What the hop there and back costs beside the redaction, with no command around it; and the
    // hop alone.
    const auto on_pool = [&] { posted(redaction); };
    const auto hop = [&] { posted([] {}); };
    // Loads the runtime once, as the first protected prompt does.
    command();
    // The five run in turn within each round, so that other work on the machine weighs on all
    // of them alike; the command's share is taken within each round too.
    std::vector<double> command_times;
    std::vector<double> redaction_times;
    std::vector<double> floor_times;
    std::vector<double> pool_times;
    std::vector<double> hop_times;
    std::vector<double> overheads;
    const auto timed = [](const auto& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return millis_since(start);
    };
    for (int round = 0; round < rounds; ++round) {
        command_times.push_back(timed(command));
        redaction_times.push_back(timed(redaction));
        floor_times.push_back(timed([&] { floor.run(text); }));
        pool_times.push_back(timed(on_pool));
        hop_times.push_back(timed(hop));
        overheads.push_back(command_times.back() - redaction_times.back());
    }
    const double command_ms = median(command_times);
    const double redaction_ms = median(redaction_times);
    fmt::print("{} KB text, median of {} rounds  {}\n", bytes / 1024, rounds, machine_load());
    fmt::print("  data_protection_redact_text              {:8.2f} ms\n", command_ms);
    fmt::print("  floor: the redaction alone               {:8.2f} ms\n", redaction_ms);
    fmt::print("  of it, tokenise and run the ONNX layer   {:8.2f} ms\n", median(floor_times));
    fmt::print("  the redaction posted to the blocking pool {:7.2f} ms\n", median(pool_times));
    fmt::print("  an empty job posted there and awaited    {:8.3f} ms\n", median(hop_times));
    fmt::print("  {:.2f}x the floor (goal <= {:.2f}x)\n", command_ms / redaction_ms, kGoalRatio);
    fmt::print("  before the first model request: redaction {:.2f} ms + the command's {:.2f} ms "
               "(goal: the redaction + <= {:.0f} ms)\n",
               redaction_ms, median(overheads), kGoalOverheadMs);
    tarn::bench::print_goal_row({fmt::format("Data Protection command path at {} KB", bytes / 1024),
                                 command_ms, redaction_ms, kGoalRatio});
    tarn::bench::print_figure_row(
        fmt::format("Data Protection redaction posted to the blocking pool at {} KB", bytes / 1024),
        median(pool_times), redaction_ms);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const testing::TempDir home("tarn-bench-data-protection");
    const testing::ScopedEnv env(testing::ScopedEnv::Changes{
        {"HOME", home.path().string()}, {data_protection::kAssetTableVariable, std::nullopt}});
    testing::install_privacy_model(data_protection::bundle_dir());
    const testing::CommandHarness harness;
    const Floor floor(data_protection::bundle_dir());
    for (const std::size_t bytes : {std::size_t{2} << 10, std::size_t{64} << 10}) {
        measure(harness, floor, bytes, rounds);
    }
    return 0;
}
