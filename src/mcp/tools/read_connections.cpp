/*
 * Lends database connections to calls and takes them back. A lease pops an idle connection or
 * opens a new one, and its destructor returns it to the idle list under the same mutex.
 */
#include "mcp/tools/read_connections.hpp"

namespace tarn::mcp::tools {

using platform::sqlite::Connection;

ReadConnections::Lease::Lease(std::shared_ptr<ReadConnections> owner,
                              std::unique_ptr<Connection> connection)
    : owner_(std::move(owner)), connection_(std::move(connection)) {}

ReadConnections::Lease::~Lease() {
    // A moved-from lease has null pointers and gives nothing back, so each connection returns
    // once.
    if (owner_ && connection_) {
        owner_->give_back(std::move(connection_));
    }
}

Result<ReadConnections::Lease>
ReadConnections::lease(const std::shared_ptr<ReadConnections>& readers, const Opener& open) {
    {
        std::lock_guard lock(readers->mutex_);
        if (!readers->idle_.empty()) {
            auto connection = std::move(readers->idle_.back());
            readers->idle_.pop_back();
            return Lease(readers, std::move(connection));
        }
    }
    // Opened after the lock is released, so a slow open does not hold up other calls.
    auto opened = open();
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    return Lease(readers, std::make_unique<Connection>(std::move(*opened)));
}

void ReadConnections::give_back(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    // Limits only the idle ones: of 20 connections leased at once, 16 are kept and 4 closed.
    if (idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(connection));
    }
}

} // namespace tarn::mcp::tools
