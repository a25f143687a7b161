#include "platform/sandbox/confined_worker.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/process/interactive_child.hpp"
#include "platform/sandbox/landlock_helper.hpp"
#include "platform/sandbox/worker_protocol.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;
namespace process = platform::process;
using Clock = std::chrono::steady_clock;

namespace {

// Places that keep workers; the least recently used goes first.
constexpr std::size_t kKeptPlaces = 8;

struct Message {
    char kind = 0;
    std::string payload;
};

class Worker {
public:
    explicit Worker(process::InteractiveChild child) : child_(child) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        ::close(child_.input);
        ::close(child_.output);
        ::close(child_.error);
        process::end_process_group(child_.pid);
        process::reap(child_.pid);
    }

    bool usable() const { return usable_; }

    // The next message, none when the worker ended or `deadline` passed (it is then unusable).
    std::optional<Message> next(Clock::time_point deadline) {
        for (;;) {
            if (buffered_.size() >= 5) {
                std::uint32_t length = 0;
                std::memcpy(&length, buffered_.data() + 1, sizeof length);
                if (buffered_.size() >= 5 + length) {
                    Message message{buffered_[0], buffered_.substr(5, length)};
                    buffered_.erase(0, 5 + length);
                    return message;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watched{child_.output, POLLIN, 0};
            const int ready =
                left.count() <= 0 ? 0 : ::poll(&watched, 1, static_cast<int>(left.count()) + 1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                usable_ = false;
                return std::nullopt;
            }
            std::array<char, 65536> bytes;
            const ssize_t got = ::read(child_.output, bytes.data(), bytes.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                usable_ = false;
                return std::nullopt;
            }
            buffered_.append(bytes.data(), static_cast<std::size_t>(got));
        }
    }

    bool say(char kind, std::string_view payload) {
        const std::string bytes = worker::message(kind, payload);
        std::size_t put = 0;
        while (put < bytes.size()) {
            const ssize_t part =
                process::write_to_pipe(child_.input, std::string_view(bytes).substr(put));
            if (part < 0 && errno == EINTR) {
                continue;
            }
            if (part <= 0) {
                usable_ = false;
                return false;
            }
            put += static_cast<std::size_t>(part);
        }
        return true;
    }

    // Why a worker that ended before it was ready did: what it printed, bubblewrap's words first.
    std::string why_it_ended() {
        std::string printed;
        std::array<char, 4096> bytes;
        for (ssize_t got; (got = ::read(child_.error, bytes.data(), bytes.size())) != 0;) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                break;
            }
            printed.append(bytes.data(), static_cast<std::size_t>(got));
        }
        if (auto refusal = namespace_refusal(printed)) {
            return *refusal;
        }
        const std::string text = text::replace_invalid_utf8(printed);
        const auto trimmed = text::trim_unicode_whitespace(text);
        return trimmed.empty() ? std::string("the confined worker ended before it was ready")
                               : std::string(trimmed);
    }

private:
    process::InteractiveChild child_;
    std::string buffered_;
    bool usable_ = true;
};

Result<std::unique_ptr<Worker>> start_worker(const ConfinedLaunch& launch, const fs::path& program,
                                             Clock::time_point deadline) {
    process::HostCommand command{program.string(), {}};
    // A namespace holds it, so no rules are applied by the starter.
    ConfinedLaunch serving{launch.prefix, launch.passed_files, launch.passed_folders, std::nullopt,
                           launch.withheld_environment};
    add_serving(serving.prefix);
    serving.wrap(command);
    auto child = process::spawn_interactive(command);
    if (!child) {
        return fail(child.error());
    }
    auto started = std::make_unique<Worker>(*child);
    const auto ready = started->next(deadline);
    if (!ready || ready->kind != worker::kReady) {
        if (!ready && Clock::now() >= deadline) {
            return fail(std::string("the confined worker did not start in time"));
        }
        return fail(started->why_it_ended());
    }
    return started;
}

std::optional<process::ProgramExit> ended_as(const std::string& payload) {
    process::ProgramExit exit;
    const auto space = payload.find(' ');
    int value = 0;
    if (space == std::string::npos ||
        std::from_chars(payload.data() + space + 1, payload.data() + payload.size(), value).ec !=
            std::errc()) {
        return std::nullopt;
    }
    (payload.compare(0, space, "signal") == 0 ? exit.signal : exit.exit_code) = value;
    return exit;
}

// One run in `worker`; none past the deadline (the worker is then unusable).
Result<std::optional<process::ProgramExit>> run_once(Worker& worker,
                                                     const std::vector<std::string>& arguments,
                                                     int folder, Clock::time_point deadline,
                                                     const process::OutputReader& reader) {
    std::error_code error;
    const auto where = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), error);
    if (error) {
        return fail(error.message());
    }
    std::string request = starting_folder_identity(folder) + '\0' + where.string() + '\0';
    for (const auto& argument : arguments) {
        request += argument;
        request += '\0';
    }
    if (!worker.say(worker::kRun, request)) {
        return fail(std::string("the confined worker is gone"));
    }
    process::ProgramExit exit;
    bool reading = true;
    for (;;) {
        auto message = worker.next(deadline);
        if (!message) {
            if (Clock::now() >= deadline) {
                return std::optional<process::ProgramExit>();
            }
            return fail(std::string("the confined worker is gone"));
        }
        if (message->kind == worker::kOutput && reading) {
            if (!reader) {
                exit.standard_output += message->payload;
            } else if (!reader(message->payload)) {
                reading = false;
                exit.stopped_early = true;
                worker.say(worker::kEnd, "");
            }
        } else if (message->kind == worker::kError) {
            exit.standard_error += message->payload;
        } else if (message->kind == worker::kEnded) {
            const auto ended = ended_as(message->payload);
            if (!ended) {
                return fail(std::string("the confined worker answered what it cannot mean"));
            }
            exit.exit_code = ended->exit_code;
            exit.signal = ended->signal;
            return std::optional<process::ProgramExit>(std::move(exit));
        }
    }
}

struct Place {
    std::string name;
    std::string key;
    std::vector<std::unique_ptr<Worker>> idle;
};

std::mutex places_mutex;
// Most recently used first.
std::list<Place> places;

// What must be the same for a worker to serve a run: everything its start was given.
std::string launch_key(int place_folder, const ConfinedLaunch& launch, const fs::path& program) {
    // A namespace holds the folder its place named when it was made, even once another took
    // that name.
    std::string key = starting_folder_identity(place_folder) + '\0' + program.string();
    // And the folders it bound, which the same words name whatever now holds their names.
    if (launch.passed_folders) {
        for (const auto& folder : *launch.passed_folders) {
            key += '\0';
            key += starting_folder_identity(folder.get());
        }
    }
    for (const auto* list : {&launch.prefix, &launch.passed_files, &launch.withheld_environment}) {
        for (const auto& word : *list) {
            key += '\0';
            key += word;
        }
        key += '\1';
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        key += '\0';
        key += *entry;
    }
    return key;
}

// The place's idle worker under `key`, none when it has none. A place whose launch changed loses
// its workers (ended once the lock is let go).
std::unique_ptr<Worker> take_idle(const std::string& name, const std::string& key,
                                  std::vector<std::unique_ptr<Worker>>& ended) {
    const std::lock_guard lock(places_mutex);
    auto place = std::find_if(places.begin(), places.end(),
                              [&](const Place& kept) { return kept.name == name; });
    if (place == places.end()) {
        places.push_front(Place{name, key, {}});
        while (places.size() > kKeptPlaces) {
            auto& last = places.back().idle;
            std::move(last.begin(), last.end(), std::back_inserter(ended));
            places.pop_back();
        }
        return nullptr;
    }
    places.splice(places.begin(), places, place);
    if (place->key != key) {
        std::move(place->idle.begin(), place->idle.end(), std::back_inserter(ended));
        place->idle.clear();
        place->key = key;
        return nullptr;
    }
    if (place->idle.empty()) {
        return nullptr;
    }
    auto worker = std::move(place->idle.back());
    place->idle.pop_back();
    return worker;
}

void give_back(const std::string& name, const std::string& key, std::unique_ptr<Worker> worker) {
    std::unique_lock lock(places_mutex);
    auto place = std::find_if(places.begin(), places.end(),
                              [&](const Place& kept) { return kept.name == name; });
    if (place != places.end() && place->key == key) {
        place->idle.push_back(std::move(worker));
        return;
    }
    lock.unlock();
}

} // namespace

bool can_keep_worker(const ConfinedLaunch& launch) {
    return !launch.prefix.empty() && confinement_layers().landlock;
}

Result<std::optional<process::ProgramExit>>
run_in_worker(const std::string& place, int place_folder, const ConfinedLaunch& launch,
              const fs::path& program, const std::vector<std::string>& arguments, int folder,
              std::chrono::milliseconds limit, const process::OutputReader& reader) {
    const auto deadline = Clock::now() + limit;
    const std::string key = launch_key(place_folder, launch, program);
    std::vector<std::unique_ptr<Worker>> ended;
    auto worker = take_idle(place, key, ended);
    ended.clear();
    if (!worker) {
        auto started = start_worker(launch, program, deadline);
        if (!started) {
            return fail(started.error());
        }
        worker = std::move(*started);
    }
    auto run = run_once(*worker, arguments, folder, deadline, reader);
    if (run && *run && worker->usable()) {
        give_back(place, key, std::move(worker));
    }
    return run;
}

} // namespace tarn::platform::sandbox
