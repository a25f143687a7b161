#include "shell_sessions/output_buffer.hpp"

#include "platform/text/utf8.hpp"

namespace tarn::shell_sessions {

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void OutputBuffer::append_read(std::string_view bytes) {
    if (platform::text::is_valid_utf8(bytes)) {
        text_.append(bytes);
    } else {
        text_ += platform::text::replace_invalid_utf8(bytes);
    }
    if (text_.size() <= capacity_) {
        return;
    }
    std::size_t cut = text_.size() - capacity_;
    while (cut < text_.size() && is_continuation_byte(text_[cut])) {
        ++cut;
    }
    text_.erase(0, cut);
    truncated_ = true;
}

void OutputBuffer::clear() {
    text_.clear();
    truncated_ = false;
}

} // namespace tarn::shell_sessions
