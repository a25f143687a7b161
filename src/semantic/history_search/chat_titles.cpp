/*
 * Narrows a title search to the chats that could match, by looking for the tokens' literal pieces
 * in one long string of lower-cased titles. The ids, the string and the start offsets are filled
 * together and share one index per title. They are reused until the caller passes a different
 * database version.
 */
#include "semantic/history_search/chat_titles.hpp"

#include <algorithm>

#include "platform/sqlite/values.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"

namespace tarn::semantic::history_search {

namespace {

// The pieces of the token between its "*", folded as the titles are.
std::vector<std::string> folded_pieces(const SearchToken& token) {
    const auto folded = platform::text::ascii_lower(token.text);
    std::vector<std::string> pieces;
    // For "foo*bar*" this gives "foo" and "bar". A token made only of "*" gives no pieces and so
    // rules out no title.
    for (std::size_t start = 0; start <= folded.size();) {
        const auto end = std::min(folded.find('*', start), folded.size());
        if (end > start) {
            pieces.push_back(folded.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

} // namespace

Status ChatTitlesMemo::read(platform::sqlite::Connection& connection) {
    ids_.clear();
    folded_.clear();
    starts_.clear();
    return platform::sqlite::for_each_row(
        connection, "SELECT id, title FROM conversations WHERE title IS NOT NULL", {},
        "Failed to search chat history titles",
        [this](const platform::sqlite::RowReader& row) -> Status {
            TARN_TRY(id, row.text_at(0));
            TARN_TRY(title, row.text_at(1));
            ids_.push_back(std::move(id));
            // Taken before the title is appended: "Ab" and "Cd" become "ab", NUL, "cd", NUL with
            // starts 0 and 3. The NUL stops a piece from matching across two titles.
            starts_.push_back(folded_.size());
            folded_ += platform::text::ascii_lower(title);
            folded_ += '\0';
            return {};
        });
}

Result<std::vector<std::string>>
ChatTitlesMemo::candidates(platform::sqlite::Connection& connection, const DatabaseVersion& now,
                           const NormalizedSearchRequest& request) {
    if (read_at_ != now) {
        // Cleared first so that a read failing halfway leaves no version behind, and the next call
        // reads again.
        read_at_.reset();
        TARN_CHECK(read(connection));
        read_at_ = now;
    }
    std::vector<bool> kept(ids_.size(), true);
    for (const auto& token : request.tokens) {
        for (const auto& piece : folded_pieces(token)) {
            std::vector<bool> holds(ids_.size(), false);
            for (auto at = folded_.find(piece); at != std::string::npos;) {
                // The last start not beyond the hit names its title: with starts 0 and 3, a hit at
                // 4 gives title 1. The search then resumes at the next title, as one hit per title
                // is enough.
                const auto title = static_cast<std::size_t>(
                    std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin() - 1);
                holds[title] = true;
                at = title + 1 < starts_.size() ? folded_.find(piece, starts_[title + 1])
                                                : std::string::npos;
            }
            for (std::size_t title = 0; title < kept.size(); ++title) {
                kept[title] = kept[title] && holds[title];
            }
        }
    }
    std::vector<std::string> found;
    for (std::size_t title = 0; title < kept.size(); ++title) {
        if (kept[title]) {
            found.push_back(ids_[title]);
        }
    }
    return found;
}

} // namespace tarn::semantic::history_search
