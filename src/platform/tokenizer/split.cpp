#include "platform/tokenizer/split.hpp"

#include <re2/re2.h>

#include <algorithm>

#include <fmt/format.h>

namespace tarn::platform::tokenizer {

namespace {

constexpr std::string_view kLookAhead = R"(\s+(?!\S)|\s+)";

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::size_t utf8_length_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return std::min(length, text.size() - at);
}

} // namespace

Result<SplitPreTokenizer> SplitPreTokenizer::create(const std::string& pattern,
                                                    SplitBehavior behavior) {
    SplitPreTokenizer stage;
    std::string rewritten = pattern;
    if (const auto at = rewritten.find(kLookAhead);
        at != std::string::npos && at + kLookAhead.size() == rewritten.size()) {
        rewritten.replace(at, kLookAhead.size(), R"((\s+))");
        stage.trims_space_runs_ = true;
    }
    RE2::Options options;
    options.set_log_errors(false);
    auto regex = std::make_shared<RE2>(rewritten, options);
    if (!regex->ok()) {
        return fail(fmt::format("unsupported Split pattern {}: {}", pattern, regex->error()));
    }
    if (regex->NumberOfCapturingGroups() != (stage.trims_space_runs_ ? 1 : 0)) {
        return fail(fmt::format("unsupported Split pattern {}: it has capturing groups", pattern));
    }
    stage.regex_ = std::move(regex);
    stage.behavior_ = behavior;
    return stage;
}

std::vector<std::string_view> SplitPreTokenizer::split(std::string_view text) const {
    std::vector<std::string_view> words;
    const auto keep = [&](std::size_t from, std::size_t to) {
        if (to > from) {
            words.push_back(text.substr(from, to - from));
        }
    };
    std::size_t gap_start = 0;
    std::size_t at = 0;
    re2::StringPiece groups[2];
    const int wanted = trims_space_runs_ ? 2 : 1;
    while (at < text.size() && regex_->Match(re2::StringPiece(text.data(), text.size()), at,
                                             text.size(), RE2::UNANCHORED, groups, wanted)) {
        auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        std::size_t end = start + groups[0].size();
        if (end == start) {
            at = start + utf8_length_at(text, start);
            continue;
        }
        // The look-ahead alternative leaves the run's last space to the word after it.
        if (trims_space_runs_ && groups[1].data() != nullptr && end - start > 1 &&
            end < text.size() && !is_ascii_space(text[end])) {
            --end;
        }
        keep(gap_start, start);
        if (behavior_ == SplitBehavior::Isolated) {
            keep(start, end);
        }
        gap_start = end;
        at = end;
    }
    keep(gap_start, text.size());
    return words;
}

std::vector<std::string_view> SequencePreTokenizer::split(std::string_view text) const {
    std::vector<std::string_view> words{text};
    for (const auto& stage : stages_) {
        std::vector<std::string_view> next;
        for (std::string_view word : words) {
            const auto pieces = stage->split(word);
            next.insert(next.end(), pieces.begin(), pieces.end());
        }
        words = std::move(next);
    }
    return words;
}

bool SequencePreTokenizer::byte_level() const {
    return std::ranges::any_of(stages_, [](const auto& stage) { return stage->byte_level(); });
}

} // namespace tarn::platform::tokenizer
