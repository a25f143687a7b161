/*
 * Splits a word into vocabulary tokens by merging neighbouring symbols in order of rank. create
 * fills the vocabulary and the rank table, which tokenize only reads. tokenize links the symbols
 * into a list, queues the ranked neighbours and applies the best pair until the queue is empty.
 * Merging does not move or erase vector elements, so indices and references hold, and outdated
 * queue entries are dropped when popped. Offsets are byte ranges in the word, even when symbols
 * are spelled in the byte alphabet.
 */
#include "platform/tokenizer/bpe.hpp"

#include <queue>
#include <tuple>

#include <fmt/format.h>

#include "platform/text/unicode.hpp"
#include "platform/tokenizer/byte_level.hpp"

namespace tarn::platform::tokenizer {

namespace {

// A node of a doubly linked list kept in a vector; prev and next are indices, -1 at the ends. A
// symbol merged into its left neighbour stays in place with `alive` false.
struct Symbol {
    std::string text;
    std::size_t start = 0; // byte range in the word
    std::size_t end = 0;
    std::ptrdiff_t prev = -1;
    std::ptrdiff_t next = -1;
    bool alive = true;
};

// A pair waiting to be merged, with the lengths it had, so a pair one side of which has merged
// since is recognised as stale.
struct Candidate {
    std::uint32_t rank;
    std::size_t left;
    std::size_t right;
    std::size_t left_length;
    std::size_t right_length;

    // Equal ranks go leftmost first: with "a a" ranked, "aaa" becomes "aa" and "a", not "a" and
    // "aa".
    bool operator>(const Candidate& other) const {
        return std::tie(rank, left) > std::tie(other.rank, other.left);
    }
};

std::vector<Symbol> initial_symbols(std::string_view word, bool byte_level) {
    std::vector<Symbol> symbols;
    for (std::size_t at = 0; at < word.size();) {
        const auto lead = static_cast<unsigned char>(word[at]);
        const std::size_t length =
            byte_level || lead < 0x80 ? 1 : text::next_utf8_char(word.substr(at)).length;
        Symbol symbol;
        symbol.text =
            byte_level ? byte_level_alphabet()[lead] : std::string(word.substr(at, length));
        symbol.start = at;
        symbol.end = at + length;
        symbol.prev = static_cast<std::ptrdiff_t>(symbols.size()) - 1;
        symbols.push_back(std::move(symbol));
        at += length;
    }
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
        symbols[i].next = static_cast<std::ptrdiff_t>(i + 1);
    }
    return symbols;
}

} // namespace

Result<Bpe> Bpe::create(std::unordered_map<std::string, std::uint32_t> vocab,
                        const std::vector<std::pair<std::string, std::string>>& merges,
                        Settings settings) {
    Bpe model;
    if (settings.unk_token) {
        const auto unk = vocab.find(*settings.unk_token);
        if (unk == vocab.end()) {
            return fail(
                fmt::format("BPE unknown token {} is not in the vocabulary", *settings.unk_token));
        }
        model.unk_id_ = unk->second;
    }
    model.vocab_.reserve(vocab.size());
    for (auto& [token, id] : vocab) {
        model.vocab_.emplace(token, id);
    }
    model.ranks_.reserve(merges.size());
    for (std::uint32_t rank = 0; rank < merges.size(); ++rank) {
        // emplace keeps the first entry, so a pair listed twice has its lower rank. The key must
        // be built as `consider` builds it in tokenize.
        model.ranks_.emplace(merges[rank].first + " " + merges[rank].second, rank);
    }
    model.settings_ = std::move(settings);
    return model;
}

Status Bpe::tokenize(std::string_view word, std::vector<Token>& out) const {
    std::vector<Symbol> symbols = initial_symbols(word, settings_.byte_level);
    if (symbols.empty()) {
        return {};
    }
    if (settings_.ignore_merges) {
        std::string whole;
        for (const Symbol& symbol : symbols) {
            whole += symbol.text;
        }
        // When the whole word is not in the vocabulary, the ordinary merging below takes over.
        if (const auto found = vocab_.find(whole); found != vocab_.end()) {
            out.push_back({found->second, std::move(whole), 0, word.size()});
            return {};
        }
    }
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    std::string key;
    const auto consider = [&](std::size_t left, std::size_t right) {
        key.assign(symbols[left].text).append(" ").append(symbols[right].text);
        if (const auto rank = ranks_.find(key); rank != ranks_.end()) {
            queue.push(
                {rank->second, left, right, symbols[left].text.size(), symbols[right].text.size()});
        }
    };
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
        consider(i, i + 1);
    }
    while (!queue.empty()) {
        const Candidate best = queue.top();
        queue.pop();
        Symbol& left = symbols[best.left];
        Symbol& right = symbols[best.right];
        // Symbol texts only grow, so an unchanged length means an unchanged text. With "b c" at
        // rank 0 and "a b" at rank 1, "abc" first joins "bc"; the queued "a b" then finds a right
        // side of length 2 instead of 1 and is skipped.
        if (!left.alive || !right.alive || left.next != static_cast<std::ptrdiff_t>(best.right) ||
            left.text.size() != best.left_length || right.text.size() != best.right_length) {
            continue;
        }
        left.text += right.text;
        left.end = right.end;
        left.next = right.next;
        right.alive = false;
        if (right.next >= 0) {
            // The symbol after the pair must point back to the survivor, or a later merge there
            // would look up the dead one as its left neighbour.
            symbols[static_cast<std::size_t>(right.next)].prev =
                static_cast<std::ptrdiff_t>(best.left);
            consider(best.left, static_cast<std::size_t>(right.next));
        }
        if (left.prev >= 0) {
            consider(static_cast<std::size_t>(left.prev), best.left);
        }
    }
    // Symbol 0 has no left neighbour to be merged into, so it still heads the list.
    for (std::ptrdiff_t at = 0; at >= 0; at = symbols[static_cast<std::size_t>(at)].next) {
        Symbol& symbol = symbols[static_cast<std::size_t>(at)];
        if (const auto found = vocab_.find(symbol.text); found != vocab_.end()) {
            out.push_back({found->second, std::move(symbol.text), symbol.start, symbol.end});
        } else if (unk_id_) {
            // unk_id_ is set only when settings_.unk_token has a value, so reading it is valid
            // here.
            out.push_back({*unk_id_, *settings_.unk_token, symbol.start, symbol.end});
        }
    }
    return {};
}

std::optional<std::uint32_t> Bpe::token_to_id(std::string_view token) const {
    if (const auto found = vocab_.find(token); found != vocab_.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace tarn::platform::tokenizer
