/*
 * Keeps started workers by place and sends them one run after another, so that a run can do
 * without making a namespace. A run computes the key of its launch, takes an idle worker under
 * that key or starts one, sends its request, reads messages and output until the end is told, and
 * gives the worker back. Meanwhile the worker is in no list and belongs to that call, so parallel
 * runs in one place each have their own. Threads share the list of places behind one mutex, which
 * is not held while a worker starts, runs or is ended.
 */
#include "platform/sandbox/confined_worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/fs/unique_fd.hpp"
#include "platform/process/interactive_child.hpp"
#include "platform/process/passed_file.hpp"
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

// One message as the worker sends it: on the pipe a kind byte, four bytes of length, then the
// payload.
struct Message {
    char kind = 0;
    std::string payload;
};

using Sink = std::function<void(std::string_view)>;

// Owns the worker's process and its pipes. Messages and the programs' standard output come through
// separate pipes, so their order against each other is not known: `next` watches both, and
// run_once empties the output once more when the end is told.
class Worker {
public:
    // `output` is the read end of the programs' standard output, which does not block.
    Worker(process::InteractiveChild child, platform::fs::UniqueFd output)
        : child_(child), output_(std::move(output)) {}
    // The destructor closes plain descriptors and ends a process group; a copy would do both a
    // second time.
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        ::close(child_.input);
        ::close(child_.output);
        ::close(child_.error);
        // Ended before it is reaped: after that the system may give the number to another process.
        process::end_process_group(child_.pid);
        process::reap(child_.pid);
    }

    // Once false it stays false, and run_in_worker then lets the worker end instead of giving it
    // back.
    bool usable() const { return usable_; }

    // One read of what the program wrote, given to `sink`: how many bytes came, 0 when none were
    // there, -1 once the worker is gone (it is then unusable).
    ssize_t read_output_once(const Sink& sink) {
        std::array<char, 65536> bytes;
        for (;;) {
            const ssize_t got = ::read(output_.get(), bytes.data(), bytes.size());
            if (got > 0) {
                sink(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
                return got;
            }
            if (got < 0 && errno == EAGAIN) {
                return 0;
            }
            // End of file means that no writer is left, so the worker is gone too; an interrupted
            // read is tried again.
            if (got == 0 || errno != EINTR) {
                usable_ = false;
                return -1;
            }
        }
    }

    // All the program wrote that is not read yet, to `sink`; false once the worker is gone.
    bool read_output(const Sink& sink) {
        // Stops when a read finds the pipe empty, which works because that end does not block.
        for (ssize_t got; (got = read_output_once(sink)) != 0;) {
            if (got < 0) {
                return false;
            }
        }
        return true;
    }

    // The next message, none when the worker ended or `deadline` passed (it is then unusable);
    // with `sink`, what the program writes meanwhile goes to it.
    std::optional<Message> next(Clock::time_point deadline, const Sink* sink = nullptr) {
        for (;;) {
            // A message may come in pieces, or several in one read, so bytes wait in `buffered_`
            // until one is whole. With a payload of 3 bytes that is 5 + 3 = 8 bytes; what follows
            // them stays for the next call. The length starts at offset 1, which is not aligned
            // for an integer, so it is copied out.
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
            // A negative descriptor is not watched.
            std::array<pollfd, 2> watched{
                {{child_.output, POLLIN, 0}, {sink ? output_.get() : -1, POLLIN, 0}}};
            // The conversion to milliseconds drops the fraction, so one is added: with 5.4 ms left
            // poll waits 6, and a timeout lies past the deadline. Callers compare the clock with
            // the deadline to tell a late worker from a lost one.
            const int ready = left.count() <= 0 ? 0
                                                : ::poll(watched.data(), watched.size(),
                                                         static_cast<int>(left.count()) + 1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                usable_ = false;
                return std::nullopt;
            }
            // With no sink the descriptor is -1 and its revents stay 0, so a null `sink` is not
            // followed. Taking output here keeps a program that writes much from waiting on a full
            // pipe.
            if (watched[1].revents != 0 && read_output_once(*sink) < 0) {
                return std::nullopt;
            }
            // Only output came; reading the message pipe now could wait past the deadline.
            if (watched[0].revents == 0) {
                continue;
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

    // Sends one whole message. The pipe may take a part of it, so the rest is offered until all is
    // written; after a failure the other end may hold half a message, and the worker counts as
    // unusable.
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
        // Reads to end of file, so it suits a worker that has ended.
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
    platform::fs::UniqueFd output_;
    std::string buffered_;
    bool usable_ = true;
};

// Starts a worker and waits for its first message, which must say that it is ready. The deadline
// is that of the run it is started for, so a slow start leaves the run less time.
Result<std::unique_ptr<Worker>> start_worker(const ConfinedLaunch& launch, const fs::path& program,
                                             Clock::time_point deadline) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return fail(std::system_category().message(errno));
    }
    // The two ends of a pipe have separate flags: reading here does not block, while a program
    // writing to a full pipe still waits.
    platform::fs::UniqueFd read_end(output[0]);
    // Closed on return. From then on the writers are on the worker's side alone, and end of file
    // can tell that they are gone.
    const platform::fs::UniqueFd write_end(output[1]);
    ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);
    process::HostCommand command{program.string(), {}};
    // A namespace holds it, so no rules are applied by the starter.
    ConfinedLaunch serving{launch.prefix, launch.passed_files, launch.passed_folders, std::nullopt,
                           launch.withheld_environment};
    // The write end is passed after the launch's own files and folders.
    add_serving(process::kFirstPassedDescriptor + static_cast<int>(launch.passed_files.size()) +
                    static_cast<int>(launch.passed_folders ? launch.passed_folders->size() : 0),
                serving.prefix);
    serving.wrap(command);
    // Added after wrap, because its place in the list must match the number given to add_serving:
    // with 2 files and 3 folders it comes as kFirstPassedDescriptor + 5.
    command.passed_descriptors.push_back(write_end.get());
    auto child = process::spawn_interactive(command);
    if (!child) {
        return fail(child.error());
    }
    auto started = std::make_unique<Worker>(*child, std::move(read_end));
    const auto ready = started->next(deadline);
    if (!ready || ready->kind != worker::kReady) {
        // Asked before why_it_ended, which reads to end of file and would keep waiting on a worker
        // that is merely late.
        if (!ready && Clock::now() >= deadline) {
            return fail(std::string("the confined worker did not start in time"));
        }
        return fail(started->why_it_ended());
    }
    return started;
}

// Reads a word, a space and a number: "signal 9" sets the signal to 9, and any other word before
// the space sets the exit code. None without a space or a number after it.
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
    // The kernel's link gives the name the open folder has now. The identity goes along with it,
    // so that the start can be held to the folder itself and not just to its name.
    std::error_code error;
    const auto where = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), error);
    if (error) {
        return fail(error.message());
    }
    // Each field ends with a zero byte: identity, path, then the arguments. An empty argument thus
    // still counts as a field.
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
    // Once the reader has enough, pieces are still taken from the pipe but dropped, so that the
    // program does not stall on a full pipe before it is ended. `reading` also keeps kEnd from
    // being sent twice; the run itself goes on until kEnded comes.
    const Sink take = [&](std::string_view piece) {
        if (!reading) {
            return;
        }
        if (!reader) {
            exit.standard_output += piece;
        } else if (!reader(piece)) {
            reading = false;
            exit.stopped_early = true;
            worker.say(worker::kEnd, "");
        }
    };
    for (;;) {
        auto message = worker.next(deadline, &take);
        if (!message) {
            // Running out of time is a result without a value, not an error; losing the worker
            // earlier is an error.
            if (Clock::now() >= deadline) {
                return std::optional<process::ProgramExit>();
            }
            return fail(std::string("the confined worker is gone"));
        }
        if (message->kind == worker::kError) {
            exit.standard_error += message->payload;
        } else if (message->kind == worker::kEnded) {
            // The output is emptied before the answer is judged: the worker's runs share one pipe,
            // and bytes left in it would appear as output of the next run.
            const auto ended = ended_as(message->payload);
            // The run's output is all in its pipe by now (worker_protocol.hpp).
            if (!worker.read_output(take)) {
                return fail(std::string("the confined worker is gone"));
            }
            if (!ended) {
                return fail(std::string("the confined worker answered what it cannot mean"));
            }
            // Copied one by one, so that the collected output and `stopped_early` stay as they
            // are.
            exit.exit_code = ended->exit_code;
            exit.signal = ended->signal;
            return std::optional<process::ProgramExit>(std::move(exit));
        }
    }
}

// The idle workers of one place, all started under `key`. After two runs at once there can be two
// of them.
struct Place {
    std::string name;
    std::string key;
    std::vector<std::unique_ptr<Worker>> idle;
};

// Guards `places`. Workers to be ended are moved out under it and destroyed after it is released,
// as ending a process can take time.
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
    // The zero byte before each word keeps "ab", "c" apart from "a", "bc", and the closing byte
    // marks where a list ends, so a word that moves to the next list changes the key.
    for (const auto* list : {&launch.prefix, &launch.passed_files, &launch.withheld_environment}) {
        for (const auto& word : *list) {
            key += '\0';
            key += word;
        }
        key += '\1';
    }
    // Entries are taken in the order they stand, so the same variables in another order also make
    // a new key.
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
        // A ninth place pushes out the one at the back, the least recently used.
        while (places.size() > kKeptPlaces) {
            auto& last = places.back().idle;
            std::move(last.begin(), last.end(), std::back_inserter(ended));
            places.pop_back();
        }
        return nullptr;
    }
    // Moves the node itself to the front, so `place` stays valid for the lines below.
    places.splice(places.begin(), places, place);
    if (place->key != key) {
        std::move(place->idle.begin(), place->idle.end(), std::back_inserter(ended));
        // Moving left null pointers behind; without this a later call would hand one out as a
        // worker.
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

// Keeps the worker for later runs if its place still stands under the same key. During the run the
// place may have been pushed out or got another launch, and then the worker is ended.
void give_back(const std::string& name, const std::string& key, std::unique_ptr<Worker> worker) {
    std::unique_lock lock(places_mutex);
    auto place = std::find_if(places.begin(), places.end(),
                              [&](const Place& kept) { return kept.name == name; });
    if (place != places.end() && place->key == key) {
        place->idle.push_back(std::move(worker));
        return;
    }
    // Released first, so that ending the worker does not hold up other threads.
    lock.unlock();
}

} // namespace

// An empty prefix means no namespace, and so nothing that could stay up between runs.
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
    // The replaced workers end here, outside the lock and before a new one starts.
    ended.clear();
    if (!worker) {
        auto started = start_worker(launch, program, deadline);
        if (!started) {
            return fail(started.error());
        }
        worker = std::move(*started);
    }
    auto run = run_once(*worker, arguments, folder, deadline, reader);
    // A worker is kept only after a run that ended in time with its pipes in order. A failure to
    // send kEnd, for example, leaves it unusable even if the end of the run was still read.
    // Otherwise it is destroyed on return, which ends its processes.
    if (run && *run && worker->usable()) {
        give_back(place, key, std::move(worker));
    }
    return run;
}

} // namespace tarn::platform::sandbox
