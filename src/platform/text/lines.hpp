#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn::platform::text {

// The lines of a text: cut at each line feed, a carriage return just before it dropped with it;
// a final line feed starts no further line, and an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

// Cuts a text that arrives in pieces into the lines split_lines gives for the whole of it.
class LineSplitter {
public:
    // Hands `take` each line that `piece` completes, until `take` answers false; answers whether
    // it never did.
    template <class Take> bool add(std::string_view piece, Take&& take) {
        std::size_t start = 0;
        for (std::size_t feed = piece.find('\n'); feed != std::string_view::npos;
             feed = piece.find('\n', start)) {
            std::string_view line = piece.substr(start, feed - start);
            if (!pending_.empty()) {
                pending_.append(line);
                line = pending_;
            }
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            const bool more = take(line);
            pending_.clear();
            if (!more) {
                return false;
            }
            start = feed + 1;
        }
        pending_.append(piece.substr(start));
        return true;
    }

    // Hands `take` the last line when the text does not end with a line feed.
    template <class Take> void finish(Take&& take) {
        if (!pending_.empty()) {
            take(std::string_view(pending_));
            pending_.clear();
        }
    }

private:
    std::string pending_;
};

} // namespace tarn::platform::text
