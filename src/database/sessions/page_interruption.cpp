#include "database/sessions/page_interruption.hpp"

namespace tarn::database::sessions {

PageInterruption::PageInterruption(platform::sqlite::Connection& connection,
                                   platform::shell::Page* page)
    : connection_(connection) {
    if (page == nullptr) {
        return;
    }
    connection_.set_stop_flag(&ended_);
    watch_ = page->watch([this] {
        ended_ = true;
        connection_.interrupt();
    });
}

PageInterruption::~PageInterruption() {
    // The watch goes first, so no interruption reaches the connection after this.
    watch_ = {};
    connection_.set_stop_flag(nullptr);
}

} // namespace tarn::database::sessions
