/*
 * Takes the process from its command line to its exit. Two special modes, the install check and
 * the watched update, are handled first and return without creating a window. Otherwise the
 * display backend, renderer and log are set up, a builder collects states, plugins and commands,
 * and the event loop runs until the application quits. The exit event stops background work, and
 * after the loop the output is flushed and a requested restart is tried. A failed start ends the
 * process with its own status.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/context.hpp"
#include "app/install_check.hpp"
#include "app/setup.hpp"
#include "app/shell.hpp"
#include "computer_use/status.hpp"
#include "jobs/shutdown.hpp"
#include "local_ai/shutdown.hpp"
#include "platform/extensions/process.hpp"
#include "platform/extensions/update_install.hpp"
#include "platform/extensions/update_start.hpp"
#include "platform/log/logger.hpp"
#include "platform/pty/pty.hpp"
#include "platform/runtime/heap.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/renderer.hpp"

namespace tarn::app {

namespace {

namespace shell = platform::shell;

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kFatalStartStatus = 101;
// How long quit waits for a dispatcher pass under way.
constexpr std::chrono::milliseconds kDispatcherStopWait{2000};

[[noreturn]] void fatal_start(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(kFatalStartStatus);
}

// The context is built on a thread of its own with a large stack, as its tables are big.
shell::Context create_context_on_large_stack() {
    // The job lives on this function's stack and the new thread writes to it, so it may only be
    // read, and this function may only return, after the join.
    struct Job {
        shell::Context context;
        bool done = false;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto& job = *static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), "tarn-context");
            // An exception that left a thread's start function would terminate the process. Here
            // it is printed, and done stays false, which the caller turns into a fatal start.
            try {
                job.context = make_context();
                job.done = true;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "generated context failed during creation: %s\n", e.what());
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns the error number and does not set errno, so the returned value is
    // what gets translated.
    if (error != 0) {
        fatal_start(std::string("unable to create thread with 8MiB stack: ") +
                    std::strerror(error));
    }
    pthread_join(thread, nullptr);
    if (!job.done) {
        fatal_start("generated context failed during creation");
    }
    return std::move(job.context);
}

bool automation_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") {
            return true;
        }
    }
    return false;
}

} // namespace

int run(int argc, char** argv) {
    platform::extensions::take_start_environment();
    // Matches only as the sole argument; with a second one beside it the program starts normally.
    if (argc == 2 && std::string_view(argv[1]) == kInstallCheckArgument) {
        return run_install_check();
    }
    // argv[2] is the path of the program and the arguments from argv[3] on are passed along, at
    // least one of them. With argc 5 these are argv[3] and argv[4].
    if (argc >= 4 && std::string_view(argv[1]) == platform::extensions::kWatchUpdateArgument) {
        if (!platform::extensions::runs_as_kept_copy_of(argv[2])) {
            std::fprintf(stderr, "%s is not the program an update replaced\n", argv[2]);
            return 1;
        }
        // The error is read without a test, because this call comes back only when it has failed.
        const auto failed =
            platform::extensions::run_watched_update(argv[2], {argv + 3, argv + argc});
        std::fprintf(stderr, "%s\n", failed.error().c_str());
        return 1;
    }
    platform::runtime::keep_freed_heap_for_reuse();
    // Backend and renderer are chosen before the builder exists, since a graphical toolkit reads
    // such choices when it starts.
    if (auto backend = configure_linux_gdk_backend(); !backend) {
        fatal_start(backend.error());
    }
    if (auto renderer = shell::choose_webkit_renderer(); !renderer) {
        fatal_start(renderer.error());
    }
    platform::log::install_process_logger();
    platform::runtime::mark_main_thread();

    shell::Builder builder;
    add_window_glue(builder);
    manage_early_states(builder);
    builder.setup(run_setup_hook);
    for (auto& plugin : make_shell_plugins()) {
        builder.plugin(std::move(plugin));
    }
    add_command_handler(builder);
    builder.automation(automation_requested(argc, argv));

    auto app = builder.build(create_context_on_large_stack());
    if (!app) {
        fatal_start("error while building the application: " + app.error());
    }
    const auto on_run_event = [](const shell::AppHandle& handle, shell::RunEvent event) {
        // Reported only once the application is ready, so a start that fails earlier is never
        // reported as done.
        if (event == shell::RunEvent::Ready) {
            platform::extensions::report_started(platform::extensions::running_executable());
        }
        if (event == shell::RunEvent::Exit) {
            (void)computer_use::stop_daemon_for_app(handle.paths());
            // Dispatchers get up to 2 seconds to finish, and are stopped before the local runtimes
            // and the terminal sessions are ended.
            jobs::stop_dispatchers(handle, kDispatcherStopWait);
            local_ai::stop_managed_runtimes_at_exit(handle.runtime());
            platform::pty::end_every_child_session();
        }
    };
    const int code = app->run(argc, argv, on_run_event);
    spdlog::shutdown();
    // The process leaves through _Exit, which neither flushes C streams nor runs exit handlers, so
    // buffered output has to be written here.
    std::fflush(nullptr);
    if (auto restart = app->handle().state<platform::extensions::RestartRequest>();
        restart && restart->requested) {
        // A successful restart does not return. After a failure the message is printed and the
        // process ends with the code of the event loop.
        const auto failed = platform::extensions::restart_process();
        std::fprintf(stderr, "%s\n", failed.error().c_str());
    }
    // Tasks may still be parked in blocking calls; nothing needs them to unwind.
    std::_Exit(code);
}

} // namespace tarn::app
