// Figures for the chat in the real window against the loopback fake model provider, with the
// goals; prints, never asserts, and names the step that failed. Run under a display: xvfb-run -a
// dbus-run-session -- bench_chat [rounds] [tokens] [trace file]
//   1. send -> first token painted, next to the fake provider's own time to first byte, for a
//      remote provider and again for one on 127.0.0.1, which may be a local model runtime;
//   2. one long streamed answer: long tasks (or frame gaps) over 100 ms while it streams, and
//      how fast the window answers a script meanwhile;
//   3. a scripted turn of 20 workspace tool calls (read, grep, edit, shell `true`), twice in new
//      chats, against the same backend commands invoked directly from the page right before
//      and right after it and the fake provider's own time to answer each step, with the bridge
//      messages the turn sent per step (all of them, with their times, into the trace file),
//      where the turn's time went (set-up, the tool-loading step, each tool step split at its
//      commands, the end after the last model request), and the floor those messages stand on:
//      a trivial call asked right after a step-sized change waits on its repaint, once per round
//      of waiting.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "fakes/fake_model_provider.hpp"
#include "goal_row.hpp"
#include "support/app_session.hpp"
#include "support/chat_session.hpp"
#include "support/files.hpp"

namespace {

using namespace tarn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScriptedReply;

constexpr double kFirstTokenGoalMs = 50;
constexpr double kToolStepGoalMs = 5;
constexpr const char* kToolStepRow = "a tool step beyond its commands and the model";
constexpr int kToolSteps = 20;

// The tool turn runs twice in the window: JavaScriptCore compiles the page's code for the tool
// steps while the first runs them (3-4 ms more a step here, in its slower first tiers and its
// compiler threads), and an agent that runs many steps runs them compiled. The goal is judged on
// the second.
enum class ToolTurn { First, Again };

std::string tool_step_verdict(ToolTurn turn, bool met) {
    if (turn == ToolTurn::First) {
        return "not judged: the first tool turn";
    }
    return met ? "met" : "MISSED";
}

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
        let started = 0;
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
        started = performance.now();
        window.__benchSendStarted = started;
        submit().click();
        const late = new Promise((_, reject) =>
            setTimeout(() => reject(`step "${step}" did not happen in ${deadlineMs} ms`), deadlineMs));
        return Promise.race([painted, late]);
      },
      // Each block over 100 ms with when it ended (ms after the watch began) and the characters
      // of the last answer shown then, so that a trace can find it.
      watch() {
        const watch = { longTasks: [], gaps: [], worstAt: 0, worstShown: 0, kind: '', stop: false };
        const begun = performance.now();
        const shown = () =>
          document.querySelector('.message--assistant:last-of-type')?.textContent.length ?? 0;
        const note = (list, duration, end) => {
          if (duration > Math.max(0, ...list)) {
            watch.worstAt = end - begun;
            watch.worstShown = shown();
          }
          list.push(duration);
        };
        if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
          watch.kind = 'longtask';
          watch.observer = new PerformanceObserver((list) => {
            for (const entry of list.getEntries())
              note(watch.longTasks, entry.duration, entry.startTime + entry.duration);
          });
          watch.observer.observe({ type: 'longtask' });
        } else {
          watch.kind = 'frame gaps';
          let last = performance.now();
          const frame = (now) => {
            if (now - last > 100) note(watch.gaps, now - last, now);
            last = now;
            if (!watch.stop) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        }
        window.__benchWatch = watch;
      },
      // Sends `text` and answers when it was sent and the milliseconds until the turn is idle
      // with `doneText` shown; the deadline stays under the driver's 30 s script limit.
      async turn(text, doneText, deadlineMs = 25000) {
        const box = () => document.querySelector('.composer textarea');
        const submit = () => document.querySelector('.composer button[type=submit]');
        const waitFor = async (step, ready) => {
          const until = performance.now() + deadlineMs;
          while (!ready()) {
            if (performance.now() > until) throw `step "${step}" did not happen in time`;
            await new Promise((resolve) => setTimeout(resolve, 1));
          }
        };
        await waitFor('composer ready', () => box() && !box().disabled);
        const textarea = HTMLTextAreaElement.prototype;
        Object.getOwnPropertyDescriptor(textarea, 'value').set.call(box(), text);
        box().dispatchEvent(new Event('input', { bubbles: true }));
        await waitFor('send enabled', () => submit() && !submit().disabled);
        const started = performance.now();
        submit().click();
        const answer = () => document.querySelector('.message--assistant:last-of-type');
        // The cheap idle test first: reading the answer's text at every poll costs the page time
        // that the turn is measured on.
        await waitFor('turn finished', () =>
          document.querySelector('[data-chat-state=idle]') !== null &&
          answer()?.textContent.includes(doneText));
        return { started, took: performance.now() - started };
      },
      // Records every bridge message the page posts from now on: its command and how long its
      // answer took. The bridge script posts through this handler object, looked up per call.
      traceMessages() {
        const channel = window.webkit.messageHandlers.tarn;
        const post = channel.__benchPost ?? channel.postMessage;
        const trace = { messages: [] };
        channel.__benchPost = post;
        channel.postMessage = function (text) {
          const at = text.indexOf('"cmd":"');
          const command = at < 0 ? '?' : text.slice(at + 7, text.indexOf('"', at + 7));
          // What follows the command name, never the key before it.
          const detail = at < 0 ? '' : text.slice(at + 7 + command.length, at + 300);
          const message = { command, detail, sent: performance.now(), answered: 0 };
          trace.messages.push(message);
          const answer = post.call(this, text);
          const answered = () => (message.answered = performance.now());
          answer.then(answered, answered);
          return answer;
        };
        window.__benchTrace = trace;
      },
      // Message counts by command, and the rounds: stretches of time in which some message waited
      // for its answer, each waited through by whatever needed those answers.
      messageTrace() {
        const trace = window.__benchTrace;
        const channel = window.webkit.messageHandlers.tarn;
        channel.postMessage = channel.__benchPost;
        const counts = {};
        for (const { command } of trace.messages) counts[command] = (counts[command] ?? 0) + 1;
        const spans = trace.messages.map((m) => [m.sent, m.answered || m.sent])
            .sort((a, b) => a[0] - b[0]);
        let rounds = 0, busy = 0, end = -Infinity, start = 0;
        for (const [from, to] of spans) {
          if (from > end) {
            if (rounds > 0) busy += end - start;
            rounds += 1;
            start = from;
            end = to;
          } else end = Math.max(end, to);
        }
        if (rounds > 0) busy += end - start;
        const waits = trace.messages.map((m) => (m.answered || m.sent) - m.sent).sort((a, b) => a - b);
        return { total: trace.messages.length, counts, rounds, busy, messages: trace.messages,
                 medianWait: waits.length ? waits[Math.floor(waits.length / 2)] : 0 };
      },
      // The mean time of a trivial bridge call; with `afterChange`, asked right after the message
      // list grew by a block the size of a tool card, so that it waits on the repaint as a step's
      // calls wait on their own changes. The clock ticks at 1 ms: calls are timed as a batch.
      async roundTrip(samples, afterChange) {
        const list = document.querySelector('.message-list__content');
        let total = 0;
        for (let index = 0; index < samples; index++) {
          await new Promise((resolve) => setTimeout(resolve, 40));
          const block = afterChange ? list.appendChild(document.createElement('pre')) : null;
          if (block) block.textContent = `step ${index}: a line of tool output\n`.repeat(8);
          const started = performance.now();
          await window.__TARN_IPC__.invoke('app_get_host_platform');
          total += performance.now() - started;
          block?.remove();
        }
        return total / samples;
      },
      // Invokes each [command, arguments] in order; answers the summed milliseconds.
      async commands(calls) {
        let total = 0;
        for (const [command, args] of calls) {
          const started = performance.now();
          await window.__TARN_IPC__.invoke(command, args);
          total += performance.now() - started;
        }
        return total;
      },
      // The mean rendering update (style, layout, paint) after one tool card's status text
      // changes, or after a line is added to the chat list: from the frame's start until the
      // page runs its next task.
      async renderingUpdate(samples, inChatList) {
        const channel = new MessageChannel();
        let total = 0;
        for (let index = 0; index < samples; index++) {
          await new Promise((resolve) => setTimeout(resolve, 30));
          let undo;
          if (inChatList) {
            const line = document.querySelector('.chat-sidebar').appendChild(document.createElement('p'));
            line.textContent = `line ${index}`;
            undo = () => line.remove();
          } else {
            const status = [...document.querySelectorAll('.tool-call__status')].at(-1);
            const before = status.textContent;
            status.textContent = 'Running';
            undo = () => (status.textContent = before);
          }
          total += await new Promise((resolve) => requestAnimationFrame(() => {
            const started = performance.now();
            channel.port1.onmessage = () => resolve(performance.now() - started);
            channel.port2.postMessage(0);
          }));
          undo();
        }
        return total / samples;
      },
      collect() {
        const watch = window.__benchWatch;
        watch.stop = true;
        watch.observer?.disconnect();
        const over = watch.kind === 'longtask' ? watch.longTasks : watch.gaps;
        return { kind: watch.kind, count: over.length, worst: over.length ? Math.max(...over) : 0,
                 worstAt: watch.worstAt, worstShown: watch.worstShown,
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

// A trivial bridge call on the idle page, and right after a step-sized change to the message
// list: what each round of waiting costs however little the page does itself.
struct CallFloor {
    double idle = 0;
    double after_change = 0;
};

CallFloor measure_call_floor(testing::AppSession& session) {
    return {script(session, "time a call on the idle page",
                   "return await window.__bench.roundTrip(20, false);")
                .get<double>(),
            script(session, "time a call behind a repaint",
                   "return await window.__bench.roundTrip(20, true);")
                .get<double>()};
}

void print_call_floor(const CallFloor& floor) {
    fmt::print("  {:<46} {:10.2f} ms  (idle page {:.2f} ms)  {}\n",
               "floor: a call right after a step-sized change", floor.after_change, floor.idle,
               tarn::bench::machine_load());
}

struct WaitedBefore {
    double messages = 0;
    double rounds = 0;
    std::string commands;
};

// The bridge messages a send posted before the model request, and the rounds of waiting on them.
WaitedBefore waited_before_request(const Json& trace) {
    WaitedBefore waited;
    double end = -1;
    for (const auto& message : trace["messages"]) {
        const std::string command = message["command"];
        if (command == "plugin:http|fetch" &&
            message["detail"].get<std::string>().find("/chat/completions") != std::string::npos) {
            break;
        }
        const double sent = message["sent"];
        const double answered = std::max(sent, message["answered"].get<double>());
        if (sent > end) {
            waited.rounds += 1;
        }
        end = std::max(end, answered);
        waited.messages += 1;
        waited.commands += (waited.commands.empty() ? "" : " ") + command;
    }
    return waited;
}

void first_token(testing::AppSession& session, testing::ChatSession& chat,
                 testing::FakeModelProvider& provider, int rounds, std::string_view setting,
                 const std::string& trace_file) {
    provider.set_reply("fake-chat", first_token_reply());
    std::vector<double> painted;
    std::vector<double> provider_ttfb;
    std::vector<double> to_provider;
    std::vector<double> messages_before;
    std::vector<double> rounds_before;
    std::string commands_before;
    for (int round = 0; round < rounds; ++round) {
        const auto before = provider.requests().size();
        script(session, "trace the bridge messages",
               "window.__bench.traceMessages(); return true;");
        const auto clicked = Clock::now();
        painted.push_back(script(session, "send and wait for the first token",
                                 "return await window.__bench.firstTokenPainted();")
                              .get<double>());
        chat.wait_for_idle();
        const Json trace =
            script(session, "read the message trace", "return window.__bench.messageTrace();");
        const auto waited = waited_before_request(trace);
        if (!trace_file.empty() && round + 1 == rounds) {
            const Json started =
                script(session, "read the send time", "return window.__benchSendStarted;");
            testing::write_file(trace_file, to_json_text(Json{{"started", started},
                                                              {"messages", trace["messages"]}}));
        }
        messages_before.push_back(waited.messages);
        rounds_before.push_back(waited.rounds);
        commands_before = waited.commands;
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
    fmt::print("\nsend -> first token painted, {} ({} rounds)  {}\n", setting, rounds,
               tarn::bench::machine_load());
    fmt::print("  {:<46} p50 {:8.1f} ms   max {:8.1f} ms  {}\n",
               "window: send pressed -> first token painted", page.p50, page.max,
               tarn::bench::machine_load());
    fmt::print("  {:<46} p50 {:8.1f} ms   max {:8.1f} ms  {}\n",
               "fake provider: request -> first byte sent", fake.p50, fake.max,
               tarn::bench::machine_load());
    fmt::print("  {:<46} p50 {:8.1f} ms   max {:8.1f} ms  {}\n",
               "send (incl. driver call) -> request arrived", reach.p50, reach.max,
               tarn::bench::machine_load());
    const double overhead = page.p50 - fake.p50;
    fmt::print("  {:<46} p50 {:8.1f} ms  {}\n", "window overhead (painted - provider TTFB)",
               overhead, tarn::bench::machine_load());
    fmt::print("  goal: p50 under {:.0f} ms beyond the provider's first byte -> {}  {}\n",
               kFirstTokenGoalMs, overhead < kFirstTokenGoalMs ? "met" : "MISSED",
               tarn::bench::machine_load());
    fmt::print("  {:<46} p50 {:6.0f}   in p50 {:.0f} rounds of waiting\n",
               "bridge messages from send to the model request", summarize(messages_before).p50,
               summarize(rounds_before).p50);
    fmt::print("    last round: {}\n", commands_before);
    // The rounds before the request, and the token's own repaint, each wait as a call behind a
    // change does.
    const CallFloor floor = measure_call_floor(session);
    print_call_floor(floor);
    const double rounds_floor = summarize(rounds_before).p50 + 1;
    const double send_floor = rounds_floor * floor.after_change;
    fmt::print("  {:<46} {:10.1f} ms  ({:.0f} waits x {:.2f} ms): the goal is {} it  {}\n",
               "floor: the rounds before the request, the paint", send_floor, rounds_floor,
               floor.after_change, send_floor > kFirstTokenGoalMs ? "below" : "above",
               tarn::bench::machine_load());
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
    // The floor: the same monitor on the page at rest for as long as the answer streamed.
    script(session, "start the frame monitor at rest", "window.__bench.watch(); return true;");
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(total));
    const Json at_rest =
        script(session, "collect the frame monitor at rest", "return window.__bench.collect();");
    const auto response = summarize(answers);
    fmt::print("\n{}-token streamed answer  {}\n", tokens, tarn::bench::machine_load());
    fmt::print("  {:<46} {:10.1f} ms  {}\n", "send -> answer stored and idle", total,
               tarn::bench::machine_load());
    fmt::print("  {:<46} {:>10}\n", "characters shown", collected["shown"].get<long>());
    fmt::print("  {:<46} {:>10} ({})  {}\n", "blocks over 100 ms", collected["count"].get<long>(),
               collected["kind"].get<std::string>(), tarn::bench::machine_load());
    fmt::print("  {:<46} {:10.1f} ms  (ended {:.0f} ms after the send, {} characters shown)  "
               "{}\n",
               "worst block", collected["worst"].get<double>(), collected["worstAt"].get<double>(),
               collected["worstShown"].get<long>(), tarn::bench::machine_load());
    fmt::print("  {:<46} {:>10} (worst {:.1f} ms)  {}\n", "same monitor, page at rest, as long",
               at_rest["count"].get<long>(), at_rest["worst"].get<double>(),
               tarn::bench::machine_load());
    fmt::print("  goal: no block over 100 ms -> {}  {}\n",
               collected["count"].get<long>() == 0 ? "met" : "MISSED", tarn::bench::machine_load());
    fmt::print("  {:<46} p50 {:6.1f} ms   max {:6.1f} ms ({} probes)  {}\n",
               "window answers a script while streaming", response.p50, response.max,
               answers.size(), tarn::bench::machine_load());
}

// The bridge messages of the timed turn, per tool step: by command, and the rounds in which the
// page waited on some answer.
void print_message_trace(const Json& trace) {
    const double steps = kToolSteps;
    std::vector<std::pair<long, std::string>> counts;
    for (const auto& [command, count] : trace["counts"].items()) {
        counts.emplace_back(count.get<long>(), command);
    }
    std::ranges::sort(counts, std::greater{});
    fmt::print("  {:<46} {:10.1f}   ({} in the turn)\n", "bridge messages per step",
               trace["total"].get<double>() / steps, trace["total"].get<long>());
    for (const auto& [count, command] : counts) {
        fmt::print("    {:<44} {:10.2f}   ({})\n", command, count / steps, count);
    }
    fmt::print("  {:<46} {:10.1f}   ({} in the turn, {:.1f} ms waited per step)\n",
               "rounds of waiting on the bridge per step", trace["rounds"].get<double>() / steps,
               trace["rounds"].get<long>(), trace["busy"].get<double>() / steps);
    fmt::print("  {:<46} {:10.2f} ms\n", "median answer time of a message",
               trace["medianWait"].get<double>());
}

// Where the timed turn's time went, from its bridge messages: the set-up before the first model
// request, the tool-loading step, the tool steps (each from its model request to the next one:
// the request until the step's first command, its commands, and what follows them), and the end
// from the last request until the turn is idle with its answer stored.
struct TurnSplit {
    double setup = 0;
    double load_step = 0;
    double steps = 0;
    double to_commands = 0;
    double commands = 0;
    double after_commands = 0;
    double finish = 0;
};

bool is_model_request(const Json& message) {
    return message["command"] == "plugin:http|fetch" &&
           message["detail"].get<std::string>().find("/chat/completions") != std::string::npos;
}

bool is_tool_command(const std::string& command) {
    return command.starts_with("tool_") || command == "checkpoint_turn_files";
}

// Answers nothing unless the turn made the load request, one per tool step and the final one.
// A step's commands are the messages sent between its request and the next, in the order the
// page sent them: their times tick at about 1 ms, so a quick command can share its tick with the
// next request.
std::optional<TurnSplit> split_turn(const Json& messages, double started, double took) {
    std::vector<std::size_t> requests;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (is_model_request(messages[index])) {
            requests.push_back(index);
        }
    }
    if (requests.size() != static_cast<std::size_t>(kToolSteps) + 2) {
        return std::nullopt;
    }
    const auto sent = [&](std::size_t index) { return messages[index]["sent"].get<double>(); };
    TurnSplit split;
    split.setup = sent(requests.front()) - started;
    split.load_step = sent(requests[1]) - sent(requests[0]);
    split.steps = sent(requests.back()) - sent(requests[1]);
    split.finish = started + took - sent(requests.back());
    for (std::size_t step = 1; step + 1 < requests.size(); ++step) {
        double first = -1;
        double last = -1;
        for (std::size_t index = requests[step] + 1; index < requests[step + 1]; ++index) {
            const Json& message = messages[index];
            if (!is_tool_command(message["command"])) {
                continue;
            }
            if (first < 0) {
                first = sent(index);
            }
            last = std::max(last, std::max(sent(index), message["answered"].get<double>()));
        }
        if (first < 0) {
            return std::nullopt;
        }
        split.to_commands += first - sent(requests[step]);
        split.commands += last - first;
        split.after_commands += sent(requests[step + 1]) - last;
    }
    return split;
}

// `model` is the provider's own time a step: from the request it read to the last byte it sent.
void print_turn_split(const std::optional<TurnSplit>& split, double direct, double model,
                      ToolTurn kind) {
    if (!split) {
        fmt::print("  turn split: the turn did not make one model request per step\n");
        if (kind == ToolTurn::Again) {
            tarn::bench::print_goal_row({kToolStepRow,
                                         fail("the turn did not make one model request per step"),
                                         0.0, kToolStepGoalMs, true});
        }
        return;
    }
    const double steps = kToolSteps;
    fmt::print("  where the turn's time went\n");
    fmt::print("    {:<44} {:10.1f} ms\n", "send -> first model request (set-up)", split->setup);
    fmt::print("    {:<44} {:10.1f} ms\n", "the tool-loading step", split->load_step);
    fmt::print("    {:<44} {:10.1f} ms  ({:.1f} ms a step)  {}\n", "the tool steps", split->steps,
               split->steps / steps, tarn::bench::machine_load());
    fmt::print("      {:<42} {:10.1f} ms a step\n", "model request -> first command",
               split->to_commands / steps);
    fmt::print("      {:<42} {:10.1f} ms a step\n", "the step's commands", split->commands / steps);
    fmt::print("      {:<42} {:10.1f} ms a step\n", "last command -> next model request",
               split->after_commands / steps);
    fmt::print("    {:<44} {:10.1f} ms\n", "last model request -> turn finished", split->finish);
    const double beyond = (split->steps - direct) / steps;
    fmt::print("  {:<46} {:10.1f} ms  {}\n", "a tool step beyond its commands, steps alone", beyond,
               tarn::bench::machine_load());
    fmt::print("    {:<44} {:10.1f} ms a step\n", "the model's answer (request read -> last byte)",
               model);
    // As with the first token, what the model itself takes is not the step's: a real one takes
    // seconds where the fake provider takes a millisecond.
    const double beyond_model = beyond - model;
    fmt::print("  {:<46} {:10.1f} ms  (goal {:.0f} ms -> {})  {}\n",
               "a tool step beyond its commands and the model", beyond_model, kToolStepGoalMs,
               tool_step_verdict(kind, beyond_model < kToolStepGoalMs),
               tarn::bench::machine_load());
    if (kind == ToolTurn::Again) {
        tarn::bench::print_goal_row({kToolStepRow, beyond_model, 0.0, kToolStepGoalMs, true});
    }
}

// One tool call per step, cycling through read, grep, edit (alpha and beta back and forth) and
// shell; each step's backend commands as the interface sends them, for the direct run.
struct ToolStep {
    std::string name;
    Json input;
};

std::vector<ToolStep> tool_steps() {
    std::vector<ToolStep> steps;
    for (int index = 0; index < kToolSteps; ++index) {
        const bool forth = (index / 4) % 2 == 0;
        switch (index % 4) {
        case 0:
            steps.push_back({"read_file", {{"path", "bench.txt"}}});
            break;
        case 1:
            steps.push_back({"grep", {{"pattern", "bench"}, {"path", "."}}});
            break;
        case 2:
            steps.push_back({"edit_file",
                             {{"path", "bench.txt"},
                              {"old_text", forth ? "alpha" : "beta"},
                              {"new_text", forth ? "beta" : "alpha"}}});
            break;
        default:
            steps.push_back({"shell", {{"command", "true"}}});
        }
    }
    return steps;
}

constexpr const char* kBenchFile = "alpha bench\n";

// `run` names the checkpoint the edits are kept under and the shell session: each run of the
// commands gets its own, as each turn does.
Json direct_commands(const std::vector<ToolStep>& steps, const std::string& workspace,
                     const std::string& conversation_id, const std::string& run) {
    const std::string file = workspace + "/bench.txt";
    Json calls = Json::array();
    for (const auto& step : steps) {
        if (step.name == "read_file") {
            calls.push_back(
                Json::array({"tool_read_file", {{"path", file}, {"workspaceRoot", workspace}}}));
        } else if (step.name == "grep") {
            calls.push_back(Json::array(
                {"tool_grep",
                 {{"pattern", "bench"}, {"path", workspace}, {"workspaceRoot", workspace}}}));
        } else if (step.name == "edit_file") {
            calls.push_back(Json::array({"checkpoint_turn_files",
                                         {{"conversationId", conversation_id},
                                          {"turnId", run},
                                          {"paths", Json::array({file})},
                                          {"workspaceRoot", workspace}}}));
            calls.push_back(Json::array({"tool_edit_file",
                                         {{"path", file},
                                          {"oldText", step.input["old_text"]},
                                          {"newText", step.input["new_text"]},
                                          {"workspaceRoot", workspace}}}));
        } else {
            calls.push_back(Json::array(
                {"tool_shell",
                 {{"command", "true"},
                  {"cwd", workspace},
                  {"sessionId", run},
                  {"outputEventId", run},
                  {"ephemeralSession", false},
                  {"contextSaverEnabled", false},
                  {"workspaceRoot", workspace},
                  {"accessRoots", Json::array({{{"path", workspace}, {"read_write", true}}})}}}));
        }
    }
    return calls;
}

void tool_turn(testing::AppSession& session, testing::ChatSession& chat,
               testing::FakeModelProvider& provider, ToolTurn kind, const char* trace_file) {
    const auto steps = tool_steps();
    std::vector<ScriptedReply> replies;
    ScriptedReply ready;
    ready.text_deltas = {"Ready."};
    replies.push_back(ready);
    // The file tools are not core tools: the turn loads them first, as a model does.
    ScriptedReply load;
    load.tool_calls = {
        {"call_load", "search_tools", {R"({"query":"read write edit file","limit":10})"}}};
    replies.push_back(load);
    for (std::size_t index = 0; index < steps.size(); ++index) {
        ScriptedReply reply;
        reply.tool_calls = {
            {fmt::format("call_{}", index), steps[index].name, {steps[index].input.dump()}}};
        replies.push_back(std::move(reply));
    }
    ScriptedReply done;
    done.text_deltas = {"All steps done."};
    replies.push_back(done);
    provider.set_replies("fake-chat", std::move(replies));

    // A new conversation gets its managed workspace on its first turn; then every tool request
    // of the conversation is allowed, so that no approval waits in the timed turn.
    script(session, "start a new chat",
           "document.querySelector('.chat-sidebar__new').click(); return true;");
    chat.wait_for("document.querySelector('.message-list__empty') !== null");
    chat.send("Hello");
    chat.wait_for("document.querySelector('.message--assistant')?.textContent.includes('Ready.')");
    chat.wait_for_idle();
    const Json conversation =
        chat.sql("SELECT c.id, c.workspace_path FROM conversations c JOIN messages m ON "
                 "m.conversation_id = c.id WHERE m.content = 'Hello' "
                 "ORDER BY m.created_at DESC, m.rowid DESC LIMIT 1");
    const std::string id = conversation.at(0)["id"];
    const std::string workspace = conversation.at(0)["workspace_path"];
    chat.execute(fmt::format("INSERT INTO permission_rules (id, owner_type, owner_id, rule_key, "
                             "action) VALUES ('bench-all-' || '{0}', 'conversation', '{0}', "
                             "'__all_tool_requests__', 'allow')",
                             id));

    // The same commands invoked directly, on the file as the turn finds it, right before the
    // turn and right after: a burst of other work on the machine during the turn weighs on the
    // commands' side as well.
    const auto run_direct = [&](const std::string& run) {
        testing::write_file(workspace + "/bench.txt", kBenchFile);
        const Json calls = direct_commands(steps, workspace, id, run);
        return script(session, "the same commands invoked directly",
                      fmt::format("return await window.__bench.commands({});", to_json_text(calls)))
            .get<double>();
    };
    const double direct_before = run_direct("bench-direct-before");
    testing::write_file(workspace + "/bench.txt", kBenchFile);

    const auto before = provider.requests().size();
    script(session, "trace the bridge messages", "window.__bench.traceMessages(); return true;");
    const Json timed =
        script(session, "the tool turn",
               "return await window.__bench.turn('Run the steps', 'All steps done.');");
    const double turn = timed["took"];
    const Json trace =
        script(session, "read the message trace", "return window.__bench.messageTrace();");
    std::vector<double> provider_ttfb;
    const auto timings = provider.timings();
    for (auto index = before; index < timings.size(); ++index) {
        const auto& timing = timings[index];
        if (timing.first_event_at) {
            provider_ttfb.push_back(ms(*timing.first_event_at - timing.received_at));
        }
    }
    // The answers of the tool steps: each request after the tool-loading one, up to the last.
    double model_ms = 0;
    for (auto index = before + 1; index + 1 < timings.size(); ++index) {
        if (timings[index].ended_at) {
            model_ms += ms(*timings[index].ended_at - timings[index].received_at);
        }
    }
    const double direct_after = run_direct("bench-direct-after");
    const double direct = (direct_before + direct_after) / 2;
    const double per_step = (turn - direct) / kToolSteps;
    const CallFloor floor = measure_call_floor(session);
    const double card_update = script(session, "time a card's rendering update",
                                      "return await window.__bench.renderingUpdate(20, false);")
                                   .get<double>();
    const double list_update = script(session, "time the chat list's rendering update",
                                      "return await window.__bench.renderingUpdate(20, true);")
                                   .get<double>();
    const auto fake = summarize(provider_ttfb);
    fmt::print("\n{} turn of {} tool calls (read, grep, edit, shell `true`) after one "
               "search_tools  {}\n",
               kind == ToolTurn::First ? "first" : "second", kToolSteps,
               tarn::bench::machine_load());
    fmt::print("  {:<46} {:10.1f} ms  {}\n", "send -> turn finished", turn,
               tarn::bench::machine_load());
    fmt::print("  {:<46} {:10.1f} ms  (before the turn {:.1f} ms, after it {:.1f} ms)  {}\n",
               "same backend commands invoked directly", direct, direct_before, direct_after,
               tarn::bench::machine_load());
    fmt::print("  {:<46} p50 {:6.1f} ms   ({} model requests, included above)  {}\n",
               "fake provider: request -> first byte sent", fake.p50, provider_ttfb.size(),
               tarn::bench::machine_load());
    // The turn's set-up, its tool-loading step and its end are the turn's, not its steps': the
    // goal is judged on the steps alone, below.
    fmt::print("  {:<46} {:10.1f} ms  {}\n", "per step beyond the commands, whole turn", per_step,
               tarn::bench::machine_load());
    print_turn_split(split_turn(trace["messages"], timed["started"], turn), direct,
                     model_ms / kToolSteps, kind);
    print_message_trace(trace);
    // Each round of a step waits on the repaint of the step's last change: that wait, times the
    // rounds, is what the page costs a step however little it does itself.
    const double rounds = trace["rounds"].get<double>() / kToolSteps;
    print_call_floor(floor);
    // A change inside the message list lays out the list alone; elsewhere, the whole page.
    fmt::print("  {:<46} {:10.2f} ms  (a line added to the chat list: {:.2f} ms)  {}\n",
               "rendering update after a tool card's change", card_update, list_update,
               tarn::bench::machine_load());
    const double step_floor = rounds * floor.after_change;
    fmt::print("  {:<46} {:10.1f} ms  ({:.1f} rounds x {:.2f} ms): the goal is {} it  {}\n",
               "floor per step: its rounds of waiting", step_floor, rounds, floor.after_change,
               step_floor > kToolStepGoalMs ? "below" : "above", tarn::bench::machine_load());
    if (trace_file != nullptr && kind == ToolTurn::Again) {
        testing::write_file(trace_file, to_json_text(trace["messages"]));
    }
}

// Runs `phases` in a fresh window whose only provider is `provider`.
void in_window(testing::FakeModelProvider& provider,
               const std::function<void(testing::AppSession&, testing::ChatSession&)>& phases) {
    auto session = testing::AppSession::start(
        {TARN_APP_BINARY, {"--automation"}, "typeof window.__TARN_IPC__ === 'object'"});
    if (!session) {
        throw std::runtime_error(session.error());
    }
    testing::ChatSession chat(**session, provider);
    chat.open_main_screen();
    script(**session, "install the probes", std::string(kPageProbes) + "return true;");
    phases(**session, chat);
    (*session)->stop();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int tokens = argc > 2 ? std::max(100, std::atoi(argv[2])) : 50'000;
    const char* trace_file = argc > 3 ? argv[3] : nullptr;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "bench_chat needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    try {
        // On another loopback address the provider counts as a remote service, as real ones are.
        testing::FakeModelProvider remote("127.0.0.2");
        in_window(remote, [&](testing::AppSession& session, testing::ChatSession& chat) {
            first_token(session, chat, remote, rounds, "a remote provider",
                        trace_file ? std::string(trace_file) + ".send-remote" : "");
            long_answer(session, chat, remote, tokens);
            tool_turn(session, chat, remote, ToolTurn::First, trace_file);
            tool_turn(session, chat, remote, ToolTurn::Again, trace_file);
        });
        // On 127.0.0.1 it may be a local model runtime, asked for its context size every send.
        testing::FakeModelProvider local;
        in_window(local, [&](testing::AppSession& session, testing::ChatSession& chat) {
            first_token(session, chat, local, rounds,
                        "a provider on 127.0.0.1 (local runtime probes)",
                        trace_file ? std::string(trace_file) + ".send-local" : "");
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_chat: %s\n", error.what());
        return 1;
    }
    return 0;
}
