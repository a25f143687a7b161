#include "shell_sessions/output_buffer.hpp"

#include "platform/text/utf8.hpp"

namespace tarn::shell_sessions {

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void OutputBuffer::append_read(std::string_view bytes) {
    const auto before = storage_.size();
    if (platform::text::is_valid_utf8(bytes)) {
        storage_.append(bytes);
    } else {
        storage_ += platform::text::replace_invalid_utf8(bytes);
    }
    appended_ += storage_.size() - before;
    if (storage_.size() - front_ <= capacity_) {
        return;
    }
    front_ = storage_.size() - capacity_;
    while (front_ < storage_.size() && is_continuation_byte(storage_[front_])) {
        ++front_;
    }
    truncated_ = true;
    if (front_ >= capacity_) {
        storage_.erase(0, front_);
        front_ = 0;
    }
}

void OutputBuffer::clear() {
    storage_.clear();
    front_ = 0;
    truncated_ = false;
    appended_ = 0;
}

} // namespace tarn::shell_sessions
