// Figures for the chat in the real window against the loopback fake model provider, with the
// goals; prints, never asserts, and names the step that failed. Run under a display: xvfb-run -a
// dbus-run-session -- bench_chat [rounds] [tokens]
//   1. send -> first token painted, next to the fake provider's own time to first byte;
//   2. one long streamed answer: long tasks (or frame gaps) over 100 ms while it streams, and
//      how fast the window answers a script meanwhile.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fakes/fake_model_provider.hpp"
#include "support/app_session.hpp"
#include "support/chat_session.hpp"

namespace {

using namespace tarn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScriptedReply;

constexpr double kFirstTokenGoalMs = 50;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Summary {
    double p50 = 0;
    double max = 0;
};

Summary summarize(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::ranges::sort(values);
    return {values[values.size() / 2], values.back()};
}

// Installs window.__bench: the send that times the first painted token, and the long-task
// (or frame-gap) monitor.
constexpr const char* kPageProbes = R"JS(
    window.__bench = {
      // Rejects naming the step that did not happen within the deadline.
      async firstTokenPainted(deadlineMs = 20000) {
        const answers = () => document.querySelectorAll('.message--assistant');
        const submit = () => document.querySelector('.composer button[type=submit]');
        const waitFor = async (step, ready) => {
          const until = performance.now() + deadlineMs;
          while (!ready()) {
            if (performance.now() > until) throw `step "${step}" did not happen in ${deadlineMs} ms`;
            await new Promise((resolve) => setTimeout(resolve, 5));
          }
        };
        const box = () => document.querySelector('.composer textarea');
        await waitFor('composer ready', () => box() && !box().disabled);
        const before = answers().length;
        const started = performance.now();
        let step = 'answer shown';
        const painted = new Promise((resolve) => {
          // The list may be rendered anew when the conversation starts: watch the whole page.
          const observer = new MutationObserver(() => {
            const list = answers();
            if (list.length <= before) return;
            step = 'first token shown';
            if (list[list.length - 1].textContent.includes('FIRST')) {
              observer.disconnect();
              requestAnimationFrame(() => resolve(performance.now() - started));
            }
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        });
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box(), 'Go');
        box().dispatchEvent(new Event('input', { bubbles: true }));
        await waitFor('send enabled', () => submit() && !submit().disabled);
        submit().click();
        const late = new Promise((_, reject) =>
            setTimeout(() => reject(`step "${step}" did not happen in ${deadlineMs} ms`), deadlineMs));
        return Promise.race([painted, late]);
      },
      watch() {
        const watch = { longTasks: [], gaps: [], kind: '', stop: false };
        if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
          watch.kind = 'longtask';
          watch.observer = new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) watch.longTasks.push(entry.duration);
          });
          watch.observer.observe({ type: 'longtask' });
        } else {
          watch.kind = 'frame gaps';
          let last = performance.now();
          const frame = (now) => {
            if (now - last > 100) watch.gaps.push(now - last);
            last = now;
            if (!watch.stop) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        }
        window.__benchWatch = watch;
      },
      collect() {
        const watch = window.__benchWatch;
        watch.stop = true;
        watch.observer?.disconnect();
        const over = watch.kind === 'longtask' ? watch.longTasks : watch.gaps;
        return { kind: watch.kind, count: over.length, worst: over.length ? Math.max(...over) : 0,
                 shown: document.querySelector('.message--assistant:last-of-type')?.textContent.length ?? 0 };
      },
    };
)JS";

ScriptedReply first_token_reply() {
    ScriptedReply reply;
    reply.text_deltas = {"FIRST", " token", " and", " the", " rest."};
    return reply;
}

// About `tokens` pieces of prose with a heading every 400 and a code block every 2000.
ScriptedReply long_reply(int tokens) {
    ScriptedReply reply;
    reply.text_deltas.reserve(static_cast<std::size_t>(tokens) + 16);
    reply.text_deltas.emplace_back("FIRST ");
    for (int index = 1; index < tokens; ++index) {
        if (index % 2000 == 0) {
            reply.text_deltas.emplace_back("\n\n```js\nconsole.log('part ");
            reply.text_deltas.emplace_back(fmt::format("{}');\n```\n\n", index / 2000));
        } else if (index % 400 == 0) {
            reply.text_deltas.emplace_back(fmt::format("\n\n## Part {}\n\n", index / 400));
        } else if (index % 40 == 0) {
            reply.text_deltas.emplace_back("word.\n\n");
        } else {
            reply.text_deltas.emplace_back("word ");
        }
    }
    return reply;
}

// Runs one step in the page; a failure names the step.
Json script(testing::AppSession& session, std::string_view step, std::string_view body) {
    auto outcome = session.run(body);
    if (!outcome || !outcome->ok) {
        throw std::runtime_error(
            fmt::format("step \"{}\" failed: {}", step,
                        outcome ? to_json_text(outcome->value) : outcome.error()));
    }
    return outcome->value;
}

void first_token(testing::AppSession& session, testing::ChatSession& chat,
                 testing::FakeModelProvider& provider, int rounds) {
    provider.set_reply("fake-chat", first_token_reply());
    std::vector<double> painted;
    std::vector<double> provider_ttfb;
    std::vector<double> to_provider;
    for (int round = 0; round < rounds; ++round) {
        const auto before = provider.requests().size();
        const auto clicked = Clock::now();
        painted.push_back(script(session, "send and wait for the first token",
                                 "return await window.__bench.firstTokenPainted();")
                              .get<double>());
        chat.wait_for_idle();
        const auto requests = provider.requests();
        const auto timings = provider.timings();
        for (auto index = before; index < requests.size(); ++index) {
            const auto& timing = timings[index];
            if (requests[index].target.ends_with("/chat/completions") && timing.first_event_at) {
                provider_ttfb.push_back(ms(*timing.first_event_at - timing.received_at));
                to_provider.push_back(ms(timing.received_at - clicked));
                break;
            }
        }
    }
    const auto page = summarize(painted);
    const auto fake = summarize(provider_ttfb);
    const auto reach = summarize(to_provider);
    fmt::print("send -> first token painted ({} rounds)\n", rounds);
    fmt::print("  {:<46} p50 {:8.1f} ms   max {:8.1f} ms\n",
               "window: send pressed -> first token painted", page.p50, page.max);
    fmt::print("  {:<46} p50 {:8.1f} ms   max {:8.1f} ms\n",
               "fake provider: request -> first byte sent", fake.p50, fake.max);
    fmt::print("  {:<46} p50 {:8.1f} ms   max {:8.1f} ms\n",
               "send (incl. driver call) -> request arrived", reach.p50, reach.max);
    const double overhead = page.p50 - fake.p50;
    fmt::print("  {:<46} p50 {:8.1f} ms\n", "window overhead (painted - provider TTFB)", overhead);
    fmt::print("  goal: p50 under {:.0f} ms beyond the provider's first byte -> {}\n",
               kFirstTokenGoalMs, overhead < kFirstTokenGoalMs ? "met" : "MISSED");
}

void long_answer(testing::AppSession& session, testing::ChatSession& chat,
                 testing::FakeModelProvider& provider, int tokens) {
    provider.set_reply("fake-chat", long_reply(tokens));
    const long before = script(session, "count answers",
                               "return document.querySelectorAll('.message--assistant').length;")
                            .get<long>();
    script(session, "start the frame monitor", "window.__bench.watch(); return true;");
    const auto started = Clock::now();
    script(session, "send the long prompt",
           "window.__bench.firstTokenPainted(60000); return true;");
    const std::string finished =
        fmt::format("return document.querySelectorAll('.message--assistant').length > {} && "
                    "document.querySelector('[data-chat-state=idle]') !== null && "
                    "!document.querySelector('.message-list__state');",
                    before);
    std::vector<double> answers;
    for (;;) {
        const auto asked = Clock::now();
        const Json done = script(session, "poll for the stored answer", finished);
        answers.push_back(ms(Clock::now() - asked));
        if (done == Json(true)) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    const double total = ms(Clock::now() - started);
    chat.wait_for_idle();
    const Json collected =
        script(session, "collect the frame monitor", "return window.__bench.collect();");
    const auto response = summarize(answers);
    fmt::print("\n{}-token streamed answer\n", tokens);
    fmt::print("  {:<46} {:10.1f} ms\n", "send -> answer stored and idle", total);
    fmt::print("  {:<46} {:>10}\n", "characters shown", collected["shown"].get<long>());
    fmt::print("  {:<46} {:>10} ({})\n", "blocks over 100 ms", collected["count"].get<long>(),
               collected["kind"].get<std::string>());
    fmt::print("  {:<46} {:10.1f} ms\n", "worst block", collected["worst"].get<double>());
    fmt::print("  goal: no block over 100 ms -> {}\n",
               collected["count"].get<long>() == 0 ? "met" : "MISSED");
    fmt::print("  {:<46} p50 {:6.1f} ms   max {:6.1f} ms ({} probes)\n",
               "window answers a script while streaming", response.p50, response.max,
               answers.size());
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int tokens = argc > 2 ? std::max(100, std::atoi(argv[2])) : 50'000;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "bench_chat needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    try {
        testing::FakeModelProvider provider;
        auto session = testing::AppSession::start(
            {TARN_APP_BINARY, {"--automation"}, "typeof window.__TARN_IPC__ === 'object'"});
        if (!session) {
            std::fprintf(stderr, "%s\n", session.error().c_str());
            return 1;
        }
        testing::ChatSession chat(**session, provider);
        chat.open_main_screen();
        script(**session, "install the probes", std::string(kPageProbes) + "return true;");
        first_token(**session, chat, provider, rounds);
        long_answer(**session, chat, provider, tokens);
        (*session)->stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_chat: %s\n", error.what());
        return 1;
    }
    return 0;
}
