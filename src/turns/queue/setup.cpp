#include "turns/queue/setup.hpp"

#include <memory>

#include "platform/try.hpp"
#include "turns/queue/manager.hpp"

namespace tarn::turns::queue {

Status manage_turn_queue(const platform::shell::AppHandle& app) {
    TARN_TRY(manager, TurnQueueManager::create(app.paths()));
    app.manage(std::make_shared<SharedTurnQueue>(app.runtime().executor(), std::move(manager)));
    return {};
}

} // namespace tarn::turns::queue
