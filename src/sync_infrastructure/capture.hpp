#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::sync_infrastructure {

// Installs the row-change capture of the sync layer (its tables, settings and the triggers of
// every synchronised table) in one immediate transaction of its own on `connection`; a failure
// rolls the whole set-up back.
Status rebuild_sync_capture(platform::sqlite::Connection& connection);

}  // namespace tarn::sync_infrastructure
