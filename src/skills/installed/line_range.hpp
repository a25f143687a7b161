#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The lines of a text that arrives in pieces, numbered from 1: those of a range are kept up to a
// character budget, every line is counted, and no more than the kept text is held.
namespace tarn::skills::installed {

class LineRange {
public:
    LineRange(std::uint64_t start, std::optional<std::uint64_t> end, std::size_t budget)
        : start_(start), end_(end), budget_(budget) {}

    // A line ends at a line feed, dropped with a carriage return right before it.
    void add(std::string_view piece);
    // After the last piece: a last line without a line feed still counts, a trailing carriage
    // return dropped.
    void finish();

    // The kept lines joined by line feeds; blank lines at the start of the range add nothing.
    const std::string& content() const { return content_; }
    // The number of the last line in range, 0 when none was.
    std::uint64_t end_line() const { return end_line_; }
    std::uint64_t total_lines() const { return total_lines_; }
    // Characters of the range did not fit the budget.
    bool truncated() const { return truncated_; }

private:
    void begin_line();
    void take(std::string_view bytes);
    void keep(std::string_view bytes);

    std::uint64_t start_;
    std::optional<std::uint64_t> end_;
    std::size_t budget_;
    std::string content_;
    std::size_t chars_ = 0;
    std::uint64_t end_line_ = 0;
    std::uint64_t total_lines_ = 0;
    bool truncated_ = false;
    bool in_line_ = false;
    bool keeping_ = false;
    bool carriage_return_ = false;
};

} // namespace tarn::skills::installed
