/*
 * Stops the managed servers of each supported kind in turn as the application quits, blocking the
 * caller until that is done.
 */
#include "local_ai/shutdown.hpp"

#include "local_ai/log.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/process.hpp"

namespace tarn::local_ai {

namespace {

boost::asio::awaitable<void> terminate_all(platform::runtime::Runtime& runtime) {
    for (const auto kind : supported_managed_local_ai_provider_types()) {
        const auto executable = managed_binary_path_for_provider(kind);
        // A failure is only logged, so that one kind's error does not keep the next kind from
        // being stopped.
        if (auto stopped = co_await terminate_provider_managed_processes(runtime, kind, executable);
            !stopped) {
            log_local_ai_warn(stopped.error());
        }
    }
}

} // namespace

void stop_managed_runtimes_at_exit(platform::runtime::Runtime& runtime) {
    runtime.block_on(terminate_all(runtime));
}

} // namespace tarn::local_ai
