#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

namespace tarn::workspace::edits {

// One exact-match replacement: `old_text` must occur once, or every occurrence is replaced
// with `replace_all`.
struct TextEdit {
    std::string old_text;
    std::string new_text;
    bool replace_all = false;
};

struct AppliedTextEdits {
    std::string content;
    std::uint64_t replacements = 0;
};

struct TextEditFailure {
    std::string message;
    // The failing edit's position in the list, from 0.
    std::uint64_t edit_index = 0;
};

// Applies the edits in order, each to the text the previous ones left; the first failure ends
// the call and nothing of it is kept. Matching is on bytes.
std::expected<AppliedTextEdits, TextEditFailure>
apply_text_edits(const std::string& content, const std::vector<TextEdit>& edits);

// The failure as the tools show it: "Edit {} of {} failed: " before the message when the list
// holds more than one edit.
std::string describe_failure(const TextEditFailure& failure, std::size_t edit_count);

} // namespace tarn::workspace::edits

// Read by hand: `replace_all` may be missing but never null, and the array form takes two or
// three items.
template <> struct tarn::json::Codec<tarn::workspace::edits::TextEdit> {
    static tarn::Result<tarn::workspace::edits::TextEdit> read(const tarn::Json& value);
    static tarn::Json write(const tarn::workspace::edits::TextEdit& edit);
};
