#pragma once

#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/runtime/blocking_pool.hpp"

namespace tarn::platform::runtime {

namespace asio = boost::asio;

// The async runtime: a multi-threaded io_context for tasks and a separate pool for blocking work.
class Runtime {
public:
    explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 0);
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    BlockingPool& blocking_pool() { return blocking_; }

    // Starts a detached task on a strand of its own; an escaping exception is logged and dropped.
    // A task's steps never run at once on two threads: a wait that completes on one worker and
    // the cancellation of that wait (the losing side of `||`) from another take turns.
    void spawn(asio::awaitable<void> task);
    // The same on an executor of the runtime's own (a strand, say).
    void spawn(asio::any_io_executor executor, asio::awaitable<void> task);

    // Runs `work` on the blocking pool and resumes the caller on its own executor, straight from
    // the pool thread that ran it; an exception it throws is rethrown in the caller.
    //
    // `work` must capture by reference (the awaiting frame outlives the wait): g++ 12 destroys
    // temporaries with non-trivial destructors in a `co_await` expression twice, and the call
    // is always written as `co_await runtime.run_blocking([…] { … })`.
    template <class F>
    asio::awaitable<std::invoke_result_t<F>> run_blocking(F work) {
        static_assert(std::is_trivially_destructible_v<F>,
                      "capture by reference: the awaiting coroutine frame outlives the work");
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
                [this, work](auto handler) {
                    on_blocking_pool(std::move(handler), [work] {
                        work();
                        return std::tuple<>();
                    });
                },
                asio::use_awaitable);
        } else {
            std::optional<R> result =
                co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                              void(std::exception_ptr, std::optional<R>)>(
                    [this, work](auto handler) {
                        on_blocking_pool(std::move(handler),
                                         [work] { return std::tuple<std::optional<R>>(work()); });
                    },
                    asio::use_awaitable);
            co_return std::move(*result);
        }
    }

    // Drives a task, on a strand of its own, to completion from a thread outside the runtime (the
    // main thread).
    template <class T>
    T block_on(asio::awaitable<T> task) {
        std::promise<T> promise;
        auto result = promise.get_future();
        auto settle = [&promise](std::exception_ptr error, auto... value) {
            if (error) {
                promise.set_exception(error);
            } else {
                promise.set_value(std::move(value)...);
            }
        };
        asio::co_spawn(asio::make_strand(io_), std::move(task), std::move(settle));
        return result.get();
    }

    // Stops accepting work and joins every thread.
    void shutdown();

private:
    // Runs `work` on the pool, then posts `handler` to its own executor with the exception or
    // with the values of the tuple `work` returns (empty ones when it throws). The handler's
    // executor is kept busy meanwhile.
    template <class Handler, class Work>
    void on_blocking_pool(Handler handler, Work work) {
        auto resume_on = asio::prefer(asio::get_associated_executor(handler),
                                      asio::execution::outstanding_work.tracked);
        asio::post(blocking_, [handler = std::move(handler), resume_on = std::move(resume_on),
                               work]() mutable {
            std::exception_ptr error;
            std::invoke_result_t<Work> values;
            try {
                values = work();
            } catch (...) {
                error = std::current_exception();
            }
            asio::post(resume_on, [handler = std::move(handler), error,
                                   values = std::move(values)]() mutable {
                std::apply(
                    [&](auto&&... value) { std::move(handler)(error, std::move(value)...); },
                    std::move(values));
            });
        });
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_guard_;
    BlockingPool blocking_;
    std::vector<std::thread> workers_;
};

// Runs `fn` on the GTK main loop, never on the calling thread (even on the main thread it runs
// later); callable from any thread.
void post_to_main(std::function<void()> fn);

// Records the calling thread as the main thread (called once at start).
void mark_main_thread();
bool on_main_thread();

}  // namespace tarn::platform::runtime
