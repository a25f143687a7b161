#include "context_saver/setup.hpp"

#include <memory>

#include "context_saver/manager.hpp"
#include "context_saver/storage.hpp"

namespace tarn::context_saver {

void manage_context_saver(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<ContextSaverManager>(
        ContextSaverSettings{storage::get_context_saver_dir()}));
}

} // namespace tarn::context_saver
