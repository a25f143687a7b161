#pragma once

// The SQLite connection wrapper: Connection, Statement and Transaction.
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/statement.hpp"
#include "platform/sqlite/transaction.hpp"
