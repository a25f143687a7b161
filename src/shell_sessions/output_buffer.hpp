#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::shell_sessions {

// The newest output of the running command, at most `capacity` bytes.
class OutputBuffer {
public:
    static constexpr std::size_t kDefaultCapacity = 1'048'576;

    explicit OutputBuffer(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // Appends the bytes of one read, ill-formed UTF-8 replaced; when the text grows past the
    // capacity its front is dropped up to the next character boundary and `truncated` is set.
    void append_read(std::string_view bytes);

    // Empties the text and clears `truncated`, as a command starts.
    void clear();

    const std::string& text() const { return text_; }
    bool truncated() const { return truncated_; }

private:
    std::size_t capacity_;
    std::string text_;
    bool truncated_ = false;
};

} // namespace tarn::shell_sessions
