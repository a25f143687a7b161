#pragma once

// The SQL session bridge of the interface and the connection openers of the whole backend.
#include "sqlite_service/commands.hpp"
#include "sqlite_service/openers.hpp"
#include "sqlite_service/paths.hpp"
#include "sqlite_service/records.hpp"
#include "sqlite_service/rows.hpp"
#include "sqlite_service/session_manager.hpp"
#include "sqlite_service/statements.hpp"
#include "sqlite_service/values.hpp"
