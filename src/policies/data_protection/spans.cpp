/*
 * Turns one decoded label per token into labelled byte ranges of the text, then rewrites the text
 * with those ranges replaced. collect_spans narrows each token's offsets to whole characters and
 * feeds the tokens in order to a Collector, which holds at most one unfinished span; the finished
 * list then goes through merge_spans. apply_redactions needs the sorted, disjoint list that
 * merge_spans returns, and asks replacement_for_span for the text that stands in for each range.
 */
#include "policies/data_protection/spans.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::policies::data_protection {

namespace {

// UTF-8 continuation bytes have the bit form 10xxxxxx. `at` must be below text.size(), since the
// index is not checked.
bool is_continuation(std::string_view text, std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The token's byte range clipped to the text and narrowed to whole characters; none when no
// whole character remains.
std::optional<TokenOffsets> snapped(std::string_view text, TokenOffsets offsets) {
    std::size_t start = std::min(offsets.first, text.size());
    std::size_t end = std::min(offsets.second, text.size());
    // The start moves forward, so a character cut by the token's start is left out: over "éa"
    // (three bytes), offsets 1 to 3 become 2 to 3.
    while (start > 0 && start < text.size() && is_continuation(text, start)) {
        ++start;
    }
    if (start >= text.size()) {
        return std::nullopt;
    }
    // The end moves backward. An end equal to text.size() is already a boundary and has no byte to
    // test. Over "aé", offsets 0 to 2 become 0 to 1.
    while (end > start && end < text.size() && is_continuation(text, end)) {
        --end;
    }
    if (end <= start) {
        return std::nullopt;
    }
    return TokenOffsets{start, end};
}

// Scores are kept as a sum and a count, so the mean is worked out once, when the span closes.
struct OpenSpan {
    std::string entity;
    std::size_t start = 0;
    std::size_t end = 0;
    float sum = 0.0F;
    std::size_t count = 0;
};

class Collector {
public:
    void emit_open() {
        if (open_) {
            const float count = static_cast<float>(std::max<std::size_t>(open_->count, 1));
            spans_.push_back(
                {std::move(open_->entity), open_->start, open_->end, open_->sum / count});
            // The entity was moved out above, so the span must be dropped here: open_is would
            // otherwise compare against a moved-from string, and a second call would emit the
            // range again.
            open_.reset();
        }
    }
    void open(const std::string& entity, TokenOffsets range, float score) {
        open_ = OpenSpan{entity, range.first, range.second, score, 1};
    }
    void emit_single(const std::string& entity, TokenOffsets range, float score) {
        spans_.push_back({entity, range.first, range.second, score});
    }
    bool open_is(const std::string& entity) const { return open_ && open_->entity == entity; }

    void step(BioesTag tag, const std::string& entity, TokenOffsets range, float score) {
        switch (tag) {
        case BioesTag::O:
            emit_open();
            break;
        case BioesTag::B:
            emit_open();
            open(entity, range, score);
            break;
        case BioesTag::I:
            if (open_is(entity)) {
                open_->sum += score;
                open_->count += 1;
                open_->end = range.second;
            } else {
                emit_open();
                emit_single(entity, range, score);
            }
            break;
        case BioesTag::E:
            if (open_is(entity)) {
                open_->end = range.second;
                open_->sum += score;
                open_->count += 1;
                emit_open();
            } else {
                emit_open();
                emit_single(entity, range, score);
            }
            break;
        case BioesTag::S:
            emit_open();
            emit_single(entity, range, score);
            break;
        }
    }

    std::vector<DataProtectionSpan> finish() {
        // The tokens may end inside a span, for example on a B with no E after it; that span is
        // still kept.
        emit_open();
        return std::move(spans_);
    }

private:
    std::optional<OpenSpan> open_;
    std::vector<DataProtectionSpan> spans_;
};

// Orders scores so that NaN loses to every number and never replaces anything. Equal scores count
// as not higher, so the earlier span keeps its label.
bool higher(float candidate, float current) {
    if (std::isnan(candidate)) {
        return false;
    }
    return std::isnan(current) || candidate > current;
}

} // namespace

std::vector<DataProtectionSpan> collect_spans(std::string_view text,
                                              std::span<const TokenOffsets> offsets,
                                              std::span<const std::size_t> path,
                                              const std::vector<PrivacyLabel>& labels,
                                              std::span<const float> scores) {
    const std::size_t count = labels.size();
    Collector collector;
    for (std::size_t m = 0; m < path.size(); ++m) {
        const std::size_t k = path[m];
        // A skipped token never reaches the collector, so it does not close the open span: B, a
        // skipped token, then a matching E still give one range from the B to the E.
        if (k >= count || m >= offsets.size()) {
            continue;
        }
        const auto range = snapped(text, offsets[m]);
        if (!range) {
            continue;
        }
        const PrivacyLabel& label = labels[k];
        if (label.tag != BioesTag::O && !label.entity) {
            continue;
        }
        // Rows of `count` scores lie end to end: with 5 labels, token 2 and label 3 read index 13.
        // A score missing from the end counts as 0.
        const std::size_t at = m * count + k;
        const float score = at < scores.size() ? scores[at] : 0.0F;
        static const std::string none;
        collector.step(label.tag, label.entity ? *label.entity : none, *range, score);
    }
    return merge_spans(collector.finish());
}

std::vector<DataProtectionSpan> merge_spans(std::vector<DataProtectionSpan> spans) {
    // With starts in ascending order, each span needs comparing only with the last merged one.
    // Stability keeps equal ranges in input order, which settles ties in score.
    std::ranges::stable_sort(spans, [](const DataProtectionSpan& a, const DataProtectionSpan& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    std::vector<DataProtectionSpan> merged;
    for (DataProtectionSpan& span : spans) {
        if (span.start >= span.end) {
            continue;
        }
        if (!merged.empty()) {
            DataProtectionSpan& last = merged.back();
            // Ranges are half-open, so start == last.end means touching. Two spans of one label at
            // 0-4 and 4-9 become 0-9, while with different labels they stay apart.
            const bool touching_same = span.label == last.label && span.start <= last.end;
            const bool overlapping = span.label != last.label && span.start < last.end;
            if (touching_same || overlapping) {
                last.end = std::max(last.end, span.end);
                // The joined range covers both spans, but label and score come together from the
                // higher one: A at 0-10 scoring 2 and B at 5-12 scoring 3 become B at 0-12 scoring
                // 3.
                if (higher(span.score, last.score)) {
                    last.label = std::move(span.label);
                    last.score = span.score;
                }
                continue;
            }
        }
        merged.push_back(std::move(span));
    }
    return merged;
}

std::string replacement_for_span(std::string_view span_text, std::string_view label) {
    const std::string_view inner = platform::text::trim_unicode_whitespace(span_text);
    std::string_view leading = span_text;
    std::string_view trailing = span_text;
    if (!inner.empty()) {
        // `inner` is a view into span_text, so the pointer difference is the length of the leading
        // white space: 2 for "  Ann ", with the trailing part starting at 2 + 3 = 5.
        const auto inner_start = static_cast<std::size_t>(inner.data() - span_text.data());
        leading = span_text.substr(0, inner_start);
        trailing = span_text.substr(inner_start + inner.size());
    }
    std::string shown(label);
    std::ranges::replace(shown, '_', ' ');
    return fmt::format("{}[redacted: {}]{}", leading, shown, trailing);
}

std::string apply_redactions(std::string_view text, const std::vector<DataProtectionSpan>& spans) {
    // The spans are disjoint and in order: one pass from the start copies each byte once.
    std::string redacted;
    redacted.reserve(text.size());
    std::size_t copied = 0;
    for (const DataProtectionSpan& span : spans) {
        // Passing over such spans keeps `copied` from moving back and both substr calls within the
        // text.
        if (span.start >= span.end || span.end > text.size() || span.start < copied) {
            continue;
        }
        redacted.append(text.substr(copied, span.start - copied));
        redacted.append(
            replacement_for_span(text.substr(span.start, span.end - span.start), span.label));
        copied = span.end;
    }
    // Copies what follows the last replaced span, or the whole text when there was none. "Call Ann
    // now" with a span 5-8 labelled "name" gives "Call [redacted: name] now".
    redacted.append(text.substr(copied));
    return redacted;
}

} // namespace tarn::policies::data_protection

namespace tarn::json {

Json Codec<policies::data_protection::DataProtectionSpan>::write(
    const policies::data_protection::DataProtectionSpan& span) {
    Json object = Json::object();
    object["label"] = span.label;
    object["start"] = span.start;
    object["end"] = span.end;
    // JSON has no notation for NaN or infinity.
    object["score"] = std::isfinite(span.score) ? Json(span.score) : Json(nullptr);
    return object;
}

} // namespace tarn::json
