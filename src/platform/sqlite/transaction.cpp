/*
 * Ties a write transaction to an object's lifetime, with a non-null connection pointer meaning
 * that a rollback is still owed.
 */
#include "platform/sqlite/transaction.hpp"

#include <utility>

#include "platform/try.hpp"

namespace tarn::platform::sqlite {

Result<Transaction> Transaction::begin_immediate(Connection& connection) {
    TARN_CHECK(connection.execute_script("BEGIN IMMEDIATE"));
    return Transaction(connection);
}

// Emptying the source leaves one object to roll back.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
    if (connection_ != nullptr) {
        (void)connection_->execute_script("ROLLBACK");
    }
}

Status Transaction::commit() {
    if (connection_ == nullptr) {
        return fail("the transaction has already ended");
    }
    auto committed = connection_->execute_script("COMMIT");
    // After a failed COMMIT the pointer stays, so commit() can be retried or the destructor rolls
    // back.
    if (committed) {
        connection_ = nullptr;
    }
    return committed;
}

}  // namespace tarn::platform::sqlite
