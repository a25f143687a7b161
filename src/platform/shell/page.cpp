/*
 * Keeps a page's end callbacks in a map under one mutex. end() sets ended_ and runs them, and a
 * Watch is the handle that erases its own entry.
 */
#include "platform/shell/page.hpp"

#include <utility>

namespace tarn::platform::shell {

Page::Watch::Watch(Watch&& other) noexcept
    : page_(std::move(other.page_)), id_(std::exchange(other.id_, 0)) {}

Page::Watch& Page::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        release();
        page_ = std::move(other.page_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Page::Watch::~Watch() { release(); }

void Page::Watch::release() {
    if (page_) {
        // end() holds this mutex while it runs the callbacks, so the erase waits for them; a
        // callback must therefore not drop a watch of the same page. After end() the entry is gone
        // and the erase does nothing.
        std::lock_guard lock(page_->mutex_);
        page_->watches_.erase(id_);
    }
    page_.reset();
}

Page::Page(boost::asio::any_io_executor worker_executor)
    : worker_(std::move(worker_executor)) {}

bool Page::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void Page::end() {
    std::lock_guard lock(mutex_);
    if (ended_) {
        return;
    }
    ended_ = true;
    for (auto& [id, on_end] : watches_) {
        on_end();
    }
    watches_.clear();
}

Page::Watch Page::watch(std::function<void()> on_end) {
    std::unique_lock lock(mutex_);
    if (ended_) {
        // Unlocked first, so here on_end may call back into the page.
        lock.unlock();
        on_end();
        return {};
    }
    const std::uint64_t id = next_watch_++;
    watches_.emplace(id, std::move(on_end));
    return Watch(shared_from_this(), id);
}

}  // namespace tarn::platform::shell
