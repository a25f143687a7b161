/*
 * Filters a text fed in pieces down to one range of lines while counting them all. Each piece is
 * cut at its line feeds; the first byte of a line opens it, and bytes are kept while the line is
 * in range and the budget lasts. The line state outlives a call, so a line or a CR LF pair may be
 * split between pieces.
 */
#include "skills/installed/line_range.hpp"

namespace tarn::skills::installed {

namespace {

bool starts_char(char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts a two-byte character
    // once.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

} // namespace

void LineRange::add(std::string_view piece) {
    while (!piece.empty()) {
        const auto newline = piece.find('\n');
        take(piece.substr(0, newline));
        if (newline == std::string_view::npos) {
            return;
        }
        // Counts a blank line, for which take returned early; on a line already open it does
        // nothing.
        begin_line();
        carriage_return_ = false;
        in_line_ = false;
        piece.remove_prefix(newline + 1);
    }
}

void LineRange::finish() {
    carriage_return_ = false;
    in_line_ = false;
}

void LineRange::begin_line() {
    if (in_line_) {
        return;
    }
    in_line_ = true;
    const std::uint64_t number = ++total_lines_;
    keeping_ = number >= start_ && (!end_ || number <= *end_);
    if (!keeping_) {
        return;
    }
    end_line_ = number;
    if (chars_ >= budget_) {
        truncated_ = true;
        keeping_ = false;
        return;
    }
    if (!content_.empty()) {
        content_ += '\n';
        ++chars_;
    }
}

// Bytes of the current line; a carriage return at their end waits for what follows it.
void LineRange::take(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    begin_line();
    // More bytes have come, so the held carriage return was inside the line: "a\rb" keeps it,
    // "a\r\n" loses it.
    if (carriage_return_) {
        keep("\r");
        carriage_return_ = false;
    }
    if (bytes.back() == '\r') {
        carriage_return_ = true;
        bytes.remove_suffix(1);
    }
    keep(bytes);
}

void LineRange::keep(std::string_view bytes) {
    if (!keeping_) {
        return;
    }
    for (const char c : bytes) {
        if (starts_char(c)) {
            if (chars_ >= budget_) {
                truncated_ = true;
                // Also drops the continuation bytes of the refused character, so the text is cut
                // between characters.
                keeping_ = false;
                return;
            }
            ++chars_;
        }
        content_ += c;
    }
}

} // namespace tarn::skills::installed
