#pragma once

// The SQL session bridge of the interface and the connection openers of the whole backend.
#include "database/sessions/operations.hpp"
#include "database/sessions/openers.hpp"
#include "database/sessions/paths.hpp"
#include "database/sessions/records.hpp"
#include "database/sessions/rows.hpp"
#include "database/sessions/session_manager.hpp"
#include "database/sessions/statements.hpp"
