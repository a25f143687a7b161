/*
 * Starts worker threads that all run one io_context, launches coroutines on it, and carries
 * closures over to the GLib main loop. The work guard keeps idle workers inside run() until
 * shutdown drops it, stops the context and joins them, before it stops the blocking pool.
 */
#include "platform/runtime/runtime.hpp"

#include <glib.h>

#include <boost/asio/strand.hpp>

#include "platform/log/logger.hpp"

#include <algorithm>
#include <exception>

namespace tarn::platform::runtime {

namespace {

// Zero asks for the hardware's count, at least 2: hardware_concurrency may answer 0 when it cannot
// tell.
unsigned or_hardware(unsigned threads) {
    return threads != 0 ? threads : std::max(2U, std::thread::hardware_concurrency());
}

constexpr std::string_view kTarget = "vesk_tarn_lib::runtime";

// Names no thread until it is recorded, so on_main_thread answers false everywhere before that.
std::thread::id main_thread_id;

}  // namespace

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : io_(static_cast<int>(or_hardware(worker_threads))),
      work_guard_(io_.get_executor()),
      blocking_(or_hardware(blocking_threads)) {
    const unsigned count = or_hardware(worker_threads);
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        workers_.emplace_back([this] { io_.run(); });
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(asio::awaitable<void> task) { spawn(asio::make_strand(io_), std::move(task)); }

void Runtime::spawn(asio::any_io_executor executor, asio::awaitable<void> task) {
    // Nobody awaits a detached task, so this handler is the last place its exception can be seen.
    asio::co_spawn(std::move(executor), std::move(task), [](std::exception_ptr error) {
        if (!error) {
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            TARN_LOG_ERROR(kTarget, "[runtime] task ended with an exception: {}", e.what());
        } catch (...) {
            TARN_LOG_ERROR(kTarget, "[runtime] task ended with an unknown exception");
        }
    });
}

void Runtime::shutdown() {
    work_guard_.reset();
    // run() returns without finishing what is queued; tasks still suspended do not resume.
    io_.stop();
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    // A second call, from the destructor after an explicit shutdown, finds no workers left to
    // join.
    workers_.clear();
    blocking_.stop();
    blocking_.join();
}

// Always an idle source of the default context, run by the thread that iterates it:
// g_main_context_invoke would run `fn` on the calling thread whenever that thread can take the
// context, as before the loop starts and after it ends.
void post_to_main(std::function<void()> fn) {
    // The source's destroy notify deletes this box when the source goes, whether or not `fn` ran.
    auto* boxed = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, which would let ordinary events hold `fn` back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

}  // namespace tarn::platform::runtime
