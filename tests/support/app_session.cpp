/*
 * Runs a real program under WebKitWebDriver on a private desktop, so tests can run scripts in its
 * page. start() brings up the desktop, then the driver, then the program through open_app(), which
 * returns once the page's ready expression holds. relaunch() repeats only the last step and keeps
 * desktop and driver. stop(), also called by the destructor, ends the session and every process
 * left below the test. Error texts take in the logs kept under the desktop, so they are built
 * before it is released.
 */
#include "app_session.hpp"
#include "platform/try.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

namespace tarn::testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDriverStartTimeout = 10s;
// Only a driver that exits early leads to another attempt; one that runs but is not ready within
// kDriverStartTimeout fails the launch at once.
constexpr int kDriverStartAttempts = 3;
constexpr auto kSessionTimeout = 60s;
constexpr auto kReadyTimeout = 30s;
constexpr auto kScriptTimeout = 30s;
constexpr auto kAppExitTimeout = 5s;
constexpr auto kStopGrace = 3s;
// The grace applies to one round of ending processes, the limit to all rounds of stop() together.
constexpr auto kStopLimit = 20s;
constexpr auto kPollInterval = 25ms;
constexpr std::size_t kLogTailBytes = 8000;

// An address of loopback (all of 127.0.0.0/8 is) that no other test process uses: a driver
// listening there is reached by this test alone, whatever port another test's driver chose.
std::string own_loopback_address() {
    // The low three bytes of the process id become the last three parts: 4242 is 0x1092 and gives
    // 127.0.16.146. Linux process ids stay below 2^22, so no bits are lost.
    const auto pid = static_cast<unsigned>(::getpid());
    return fmt::format("127.{}.{}.{}", (pid >> 16) & 0xff, (pid >> 8) & 0xff, pid & 0xff);
}

std::string last_bytes_of(std::string text) {
    if (text.size() > kLogTailBytes) {
        // Cuts from the front by bytes, so the text may begin in the middle of a line or of a
        // character.
        text.erase(0, text.size() - kLogTailBytes);
    }
    return text;
}

// The end of a file, or "" when it cannot be read.
std::string tail_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return last_bytes_of(
        std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
}

// The interface's records of the app log, debug ones left out: they often say why.
std::string interface_records(const std::filesystem::path& app_log) {
    std::ifstream file(app_log, std::ios::binary);
    std::string kept;
    for (std::string line; std::getline(file, line);) {
        // Matches the raw text of a record, without spaces around the colon. If the log's JSON
        // were spaced differently, these records would silently drop out.
        const bool from_interface = line.find(R"("source":"frontend")") != std::string::npos;
        const bool debug = line.find(R"("level":"DEBUG")") != std::string::npos ||
                           line.find(R"("level":"TRACE")") != std::string::npos;
        if (from_interface && !debug) {
            kept += line + '\n';
        }
    }
    return last_bytes_of(std::move(kept));
}

Result<int> free_port_on(const std::string& host) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail("cannot open a socket");
    }
    // The zeroed address leaves the port at 0, which asks the kernel to choose one; getsockname()
    // then reads the choice back. The port is only free, not reserved, once the socket is closed.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound) {
        return fail(fmt::format("cannot find a free port on {}", host));
    }
    return ntohs(address.sin_port);
}

// Naming a binary makes the driver start that program, with these arguments, in place of its
// default browser.
Json capabilities(const AppSessionOptions& options) {
    return {{"capabilities",
             {{"alwaysMatch",
               {{"webkitgtk:browserOptions",
                 {{"binary", options.binary.string()}, {"args", options.args}}}}}}}};
}

} // namespace

Result<std::unique_ptr<AppSession>> AppSession::start(AppSessionOptions options) {
    std::unique_ptr<AppSession> session(new AppSession());
    if (auto launched = session->launch(options); !launched) {
        // The error text was built while the logs were still there, so stopping first loses
        // nothing.
        session->stop();
        return fail(launched.error());
    }
    return session;
}

Status AppSession::launch(const AppSessionOptions& options) {
    // Processes whose parent dies are then handed to this one, so processes() still finds them. It
    // has to happen before anything is started.
    become_subreaper();
    TARN_TRY(desktop, PrivateDesktop::start(options.folders));
    desktop_ = std::move(desktop);

    // The port is free when chosen, but another program may take it before the driver listens;
    // the driver then exits at once and another port is tried.
    for (int attempt = 1;; ++attempt) {
        // An error leaves launch() here, while false means that the driver exited and a new port
        // is worth trying.
        TARN_TRY(started, start_driver());
        if (started) {
            break;
        }
        if (attempt == kDriverStartAttempts) {
            return fail(fmt::format("WebKitWebDriver did not become ready: {}", program_output()));
        }
    }
    return open_app(options);
}

// Gives true once the driver answers, false if it exited first, and an error if time runs out. A
// further attempt replaces the process and the client of the one before.
Result<bool> AppSession::start_driver() {
    const std::string host = own_loopback_address();
    TARN_TRY(port, free_port_on(host));
    const SpawnOptions driver_options{
        .argv = {"WebKitWebDriver", fmt::format("--host={}", host), fmt::format("--port={}", port)},
        .environment = desktop_->environment(),
        .log_file = desktop_->logs_dir() / "webdriver.log"};
    TARN_TRY(driver_process, ChildProcess::spawn(driver_options));
    driver_process_ = std::move(driver_process);
    driver_ = std::make_unique<WebDriver>(fmt::format("http://{}:{}", host, port));

    const auto driver_deadline = Clock::now() + kDriverStartTimeout;
    while (!driver_->ready()) {
        // A zero wait only asks whether the driver has exited, so a lost port is noticed at the
        // next poll and not after the whole timeout.
        if (driver_process_->wait_for_exit(0ms)) {
            return false;
        }
        if (Clock::now() >= driver_deadline) {
            return fail(fmt::format("WebKitWebDriver did not become ready: {}", program_output()));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

Status AppSession::open_app(const AppSessionOptions& options) {
    // The wall clock gives a point in time that can be compared with timestamps; the steady clock
    // measures the duration, unaffected by clock changes.
    requested_at_ = std::chrono::system_clock::now();
    const auto requested = Clock::now();
    if (auto started = driver_->start_session(capabilities(options), kSessionTimeout); !started) {
        return fail(fmt::format("no session with {}: {}\n{}", options.binary.string(),
                                started.error(), program_output()));
    }
    creation_time_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requested);

    std::error_code error;
    // Links in the given path are resolved so that it can equal the path of a running executable.
    const auto program = std::filesystem::weakly_canonical(options.binary, error);
    // After a relaunch the old process id must not pass for the new program's.
    app_pid_ = -1;
    // The search covers all descendants of the driver, since the program need not be its direct
    // child. The first match is taken.
    for (pid_t pid : descendants_of(driver_process_->pid())) {
        if (process_executable(pid) == program) {
            app_pid_ = pid;
            break;
        }
    }
    if (app_pid_ < 0) {
        return fail(
            fmt::format("the driver started no {}\n{}", program.string(), program_output()));
    }
    // Timeouts belong to a WebDriver session, so each newly opened one needs them set again.
    if (auto set = driver_->set_timeouts(kScriptTimeout); !set) {
        return fail(fmt::format("{}\n{}", set.error(), program_output()));
    }
    if (auto ready = wait_until(options.ready_expression, kReadyTimeout); !ready) {
        return fail(
            fmt::format("the page never got ready: {}\n{}", ready.error(), program_output()));
    }
    return {};
}

AppSession::~AppSession() {
    stop();
}

// Counts from the test process, not from the driver, so the desktop's processes are included. So
// is any other child the test started itself, and stop() ends those too.
std::vector<pid_t> AppSession::processes() const {
    return descendants_of(::getpid());
}

Result<ScriptOutcome> AppSession::run(std::string_view body, const Json& args) {
    return driver_->run(body, args);
}

Result<ScriptOutcome> AppSession::invoke(std::string_view command, const Json& args) {
    // The script awaits the promise, so the outcome is the command's settled result. The command
    // is passed as args[0] and its arguments as args[1], which avoids quoting them into the
    // script.
    return driver_->run("return await window.__TARN_IPC__.invoke(args[0], args[1]);",
                        Json::array({command, args}));
}

// The expression is tried at least once, even with a zero timeout, because the deadline is checked
// after it. A script that hangs can overrun the deadline, as the clock is not read while it runs.
Status AppSession::wait_until(std::string_view expression, std::chrono::milliseconds timeout) {
    // The double negation turns any truthy value into true, the one result accepted below; the
    // parentheses keep an expression with operators whole.
    const std::string script = fmt::format("return !!({});", expression);
    const auto deadline = Clock::now() + timeout;
    std::string last = "never evaluated";
    while (true) {
        auto value = driver_->execute(script);
        if (value && *value == Json(true)) {
            return {};
        }
        last = value ? to_json_text(*value) : value.error();
        // Without this check a crashed program would use up the whole timeout and hide the real
        // cause.
        if (app_pid_ > 0 && !process_alive(app_pid_)) {
            return fail(fmt::format("the program exited while waiting for `{}`", expression));
        }
        if (Clock::now() >= deadline) {
            return fail(fmt::format("`{}` did not hold within {} ms (last: {})", expression,
                                    timeout.count(), last));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Desktop and driver keep running, so files written by the first run are there for the second. The
// callback runs between the two programs and can change those files while neither has them open.
Status AppSession::relaunch(const AppSessionOptions& options,
                            const std::function<void()>& while_stopped) {
    if (!driver_) {
        return fail("the session was stopped");
    }
    close_app();
    // A program that outlived its session must not share its files with the next one.
    if (app_pid_ > 0 && process_alive(app_pid_)) {
        end_processes({app_pid_}, kStopGrace);
    }
    // An ended process stays a zombie until its parent collects it, and orphans are handed to this
    // process.
    reap_zombie_children();
    if (while_stopped) {
        while_stopped();
    }
    return open_app(options);
}

// Does nothing without an open session, so it can be called repeatedly. The wait is bounded: a
// program still alive after kAppExitTimeout is left for the caller to end.
void AppSession::close_app() {
    if (driver_ && driver_->has_session()) {
        // Ending the session closes the view, and with it the program.
        (void)driver_->end_session();
        const auto deadline = Clock::now() + kAppExitTimeout;
        while (app_pid_ > 0 && process_alive(app_pid_) && Clock::now() < deadline) {
            std::this_thread::sleep_for(kPollInterval);
        }
    }
}

void AppSession::stop() {
    close_app();
    // Whatever still runs below the test process belongs to the run, helpers started late (such
    // as bus-activated services) included: end it until nothing is left.
    const auto deadline = Clock::now() + kStopLimit;
    // The list is read anew each round, because new processes can appear while the old ones are
    // being ended.
    for (auto left = processes(); !left.empty() && Clock::now() < deadline; left = processes()) {
        end_processes(left, kStopGrace);
    }
    // The driver was started with the desktop's environment, so it is released before the desktop.
    driver_process_.reset();
    desktop_.reset();
    reap_zombie_children();
}

std::string AppSession::program_output() const {
    if (!desktop_) {
        return "(stopped)";
    }
    // An empty text covers both a driver that wrote nothing and a log that cannot be read.
    auto text = tail_of(desktop_->logs_dir() / "webdriver.log");
    auto output = text.empty() ? "(the driver wrote nothing)" : "driver output:\n" + text;
    const auto records = interface_log();
    if (!records.empty()) {
        output += "\nthe interface's app log:\n" + records;
    }
    return output;
}

std::string AppSession::interface_log() const {
    // Callers may ask after stop(), when the desktop and its folders are gone; the answer is then
    // empty.
    return desktop_ ? interface_records(desktop_->data_home() / "VeskTarn" / "logs" / "app.log")
                    : std::string();
}

} // namespace tarn::testing
