/*
 * Creates one shared session manager and gives it to the builder, before any session exists.
 */
#include "database/sessions/setup.hpp"

#include <memory>

#include "database/sessions/session_manager.hpp"

namespace tarn::database::sessions {

void manage_session_manager(platform::shell::Builder& builder) {
    builder.manage(std::make_shared<SqliteSessionManager>());
}

} // namespace tarn::database::sessions
