#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::mcp::tools {

// Open connections to the application database that the read-only tools share, so that a call
// runs only its query: opening a connection, reading the schema and, once the last connection of
// the file closes, checkpointing and removing the write-ahead log cost more than a short query,
// and the removal locks out every other call. A call leases an idle connection, or opens one when
// all are in use, and hands it back when it ends; calls of several clients run side by side on
// connections of their own.
class ReadConnections {
public:
    using Opener = std::function<Result<platform::sqlite::Connection>()>;

    // A connection used by one call; back to the idle ones when dropped.
    class Lease {
    public:
        Lease(std::shared_ptr<ReadConnections> owner,
              std::unique_ptr<platform::sqlite::Connection> connection);
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        ~Lease();

        platform::sqlite::Connection& operator*() { return *connection_; }

    private:
        std::shared_ptr<ReadConnections> owner_;
        std::unique_ptr<platform::sqlite::Connection> connection_;
    };

    // An idle connection, or a new one from `open`; the opener's error is passed on unchanged.
    static Result<Lease> lease(const std::shared_ptr<ReadConnections>& readers, const Opener& open);

private:
    // Beyond these, a connection handed back is closed.
    static constexpr std::size_t kMaxIdle = 16;

    void give_back(std::unique_ptr<platform::sqlite::Connection> connection);

    std::mutex mutex_;
    std::vector<std::unique_ptr<platform::sqlite::Connection>> idle_;
};

} // namespace tarn::mcp::tools
