/*
 * Runs blocking keychain work through run_secure_storage_operation and checks what the awaiting
 * side receives: the operation's own result, an error for an exception, or an error once the time
 * limit passes. The label given with the operation appears in the last two messages. Giving up
 * does not cancel the operation, so whatever it refers to must live until it has finished.
 */
#include "platform/keychain/secure_storage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarn::platform::keychain {
namespace {

using namespace std::chrono_literals;
using runtime::Runtime;

TEST(SecureStorageOperation, AnswersTheOperationsOwnValueOrError) {
    Runtime runtime(2, 2);

    auto value = runtime.block_on(run_secure_storage_operation(
        runtime, "label", [] { return Result<std::optional<std::string>>("stored"); }));
    EXPECT_EQ(value, Result<std::optional<std::string>>("stored"));

    auto error = runtime.block_on(run_secure_storage_operation(
        runtime, "label", []() -> Status { return fail("Failed to save thing: denied"); }));
    EXPECT_EQ(error, Status(fail("Failed to save thing: denied")));
}

TEST(SecureStorageOperation, RunsTheOperationOffTheAsyncWorkers) {
    Runtime runtime(1, 1);
    std::thread::id worker;
    std::thread::id operation_thread;
    // The lambda is called on the spot, and its coroutine reaches the captures through the
    // closure. That temporary lives until the end of this whole statement, so it outlasts
    // block_on.
    runtime.block_on([&]() -> boost::asio::awaitable<void> {
        worker = std::this_thread::get_id();
        auto operation = [&]() -> Status {
            operation_thread = std::this_thread::get_id();
            return {};
        };
        co_await run_secure_storage_operation(runtime, "label", std::move(operation));
    }());
    EXPECT_NE(operation_thread, worker);
}

TEST(SecureStorageOperation, AnOperationThatThrowsIsAFailedTask) {
    Runtime runtime(2, 2);

    auto answer =
        runtime.block_on(run_secure_storage_operation(runtime, "sync auth state", []() -> Status {
            // The lambda never returns, so its Status type has to be written out. The text of
            // what() ends the expected message, after the label.
            throw std::runtime_error("keychain client crashed");
        }));

    EXPECT_EQ(answer, Status(fail("Secure storage task failed for sync auth state: keychain client "
                                  "crashed")));
}

TEST(SecureStorageOperation, GivesUpAtTheLimitAndLetsTheOperationFinish) {
    Runtime runtime(2, 2);
    std::promise<void> release;
    std::promise<void> finished;
    std::atomic<bool> took_effect = false;

    // The operation blocks on the gate until the test opens it, so the 20 ms limit is certain to
    // pass first. A shared future can be copied, which keeps the closure copyable.
    auto answer = runtime.block_on(run_secure_storage_operation(
        runtime, "sync auth state",
        [gate = release.get_future().share(), &finished, &took_effect]() -> Status {
            gate.wait();
            // Set before `finished`, so a thread that has waited for `finished` is sure to read
            // true.
            took_effect = true;
            finished.set_value();
            return {};
        },
        20ms));

    EXPECT_EQ(answer,
              Status(fail("Timed out while accessing secure storage for sync auth state.")));
    EXPECT_FALSE(took_effect);
    // The gate has to open before the wait below, or both sides would wait forever. The wait in
    // turn keeps the captured locals alive until the operation has used them.
    release.set_value();
    finished.get_future().wait();
    EXPECT_TRUE(took_effect);
}

TEST(SecureStorageOperation, DefaultLimitIsFiveSeconds) {
    EXPECT_EQ(kSecureStorageTimeLimit, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tarn::platform::keychain
