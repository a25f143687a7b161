#pragma once

// The SQLite connection wrapper: Connection, Statement, Transaction, the value binder and the
// row reader.
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/statement.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/sqlite/values.hpp"
