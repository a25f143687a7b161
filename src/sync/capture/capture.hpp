#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::sync::capture {

// Installs the row-change capture of the sync layer on a connection inside a transaction the
// caller holds: the sync tables and settings, an upgrade of an older queue table, removal of
// triggers and sync rows of tables no longer synchronised, and fresh triggers for every
// synchronised table present. Stops at the first failure.
Status ensure_sync_infrastructure_inner(platform::sqlite::Connection& connection);

// ensure_sync_infrastructure_inner in one immediate transaction of its own on `connection`; a
// failure rolls the whole set-up back and answers the set-up's error.
Status rebuild_sync_capture(platform::sqlite::Connection& connection);

} // namespace tarn::sync::capture
