#pragma once

#include <cstddef>
#include <cstdint>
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

    // Valid until the next change.
    std::string_view text() const { return std::string_view(storage_).substr(front_); }
    bool truncated() const { return truncated_; }
    // Bytes appended since the last clear, dropped ones included.
    std::uint64_t appended() const { return appended_; }

private:
    std::size_t capacity_;
    // The text starts at `front_`; dropped bytes are compacted away only once they are many, so
    // a long stream costs linear time.
    std::string storage_;
    std::size_t front_ = 0;
    bool truncated_ = false;
    std::uint64_t appended_ = 0;
};

} // namespace tarn::shell_sessions
