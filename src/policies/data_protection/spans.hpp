#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/record.hpp"
#include "policies/data_protection/labels.hpp"

// From one window's decoded labels to byte ranges of the text, and from ranges to the redacted
// text. Positions are byte offsets into the submitted UTF-8 text, on character boundaries.
namespace tarn::policies::data_protection {

struct DataProtectionSpan {
    std::string label;
    std::size_t start = 0;
    std::size_t end = 0;
    // Mean of the raw scores of the span's tokens for its decoded label.
    float score = 0.0F;
};

using TokenOffsets = std::pair<std::size_t, std::size_t>;

// The window's spans, already merged. `path` holds one label index per token, `scores` one row of
// `labels.size()` raw scores per token.
std::vector<DataProtectionSpan> collect_spans(std::string_view text,
                                              std::span<const TokenOffsets> offsets,
                                              std::span<const std::size_t> path,
                                              const std::vector<PrivacyLabel>& labels,
                                              std::span<const float> scores);

// Sorted by (start, end); touching spans of one label and overlapping spans of any labels joined.
std::vector<DataProtectionSpan> merge_spans(std::vector<DataProtectionSpan> spans);

// The span's leading white space, "[redacted: {label with spaces for underscores}]", then its
// trailing white space.
std::string replacement_for_span(std::string_view span_text, std::string_view label);

// `spans` as merge_spans returns them, replaced from the last to the first.
std::string apply_redactions(std::string_view text, const std::vector<DataProtectionSpan>& spans);

} // namespace tarn::policies::data_protection

namespace tarn::json {

// A score that is not finite is written as null.
template <> struct Codec<policies::data_protection::DataProtectionSpan> {
    static Json write(const policies::data_protection::DataProtectionSpan& span);
};

} // namespace tarn::json
