#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::platform::sqlite {

// "BEGIN IMMEDIATE" on creation; commit() runs "COMMIT". Destroyed without a successful commit,
// it runs "ROLLBACK", whose own failure is ignored.
class Transaction {
public:
    static Result<Transaction> begin_immediate(Connection& connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Status commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}

    // Null once committed or moved from.
    Connection* connection_;
};

}  // namespace tarn::platform::sqlite
