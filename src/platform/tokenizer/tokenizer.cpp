/*
 * Turns text into ids, type ids, masks and byte offsets by running it through the stages that a
 * JSON definition describes. Loading reads the stages first, then the added tokens, then the
 * truncation limit, which depends on the post-processor. When encoding, tokenize cuts out the
 * added tokens and gives the stretches between them to tokenize_segment; encode then cuts the
 * result or splits it into windows, and frame adds the special tokens and fills the Encoding.
 * encode_batch runs encode on several threads over the same tokenizer.
 */
#include "platform/tokenizer/tokenizer.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/tokenizer/truncation.hpp"

namespace tarn::platform::tokenizer {

namespace {

// A missing key and an explicit null read the same, so callers handle one case. The static value
// outlives the call, which keeps the returned reference valid.
const Json& member(const Json& json, const char* key) {
    static const Json null_value;
    const auto found = json.find(key);
    return found == json.end() ? null_value : *found;
}

} // namespace

Result<Tokenizer> Tokenizer::from_file(const std::filesystem::path& path) {
    auto bytes = fs::read_file(path, json::kMaxTextBytes + 1);
    if (!bytes) {
        return fail(fmt::format("could not read {}: {}", path.string(), bytes.error()));
    }
    auto json = json::parse_bounded(*bytes);
    if (!json) {
        return fail(fmt::format("{} is not valid JSON: {}", path.string(), json.error().message));
    }
    return from_json(*json);
}

Result<Tokenizer> Tokenizer::from_json(const Json& json) {
    if (!json.is_object()) {
        return fail("the tokenizer definition is not an object");
    }
    Tokenizer tokenizer;
    TARN_TRY(normalizer, read_normalizer(member(json, "normalizer")));
    TARN_TRY(pre_tokenizer, read_pre_tokenizer(member(json, "pre_tokenizer")));
    // The stages are read in this order because the model has to know whether the pre-tokenizer is
    // byte-level, and the post-processor reader takes the finished model.
    TARN_TRY(model,
             read_model(member(json, "model"), pre_tokenizer && pre_tokenizer->byte_level()));
    TARN_TRY(post_processor, read_post_processor(member(json, "post_processor"), *model));
    tokenizer.normalizer_ = std::move(normalizer);
    tokenizer.pre_tokenizer_ = std::move(pre_tokenizer);
    tokenizer.model_ = std::move(model);
    tokenizer.post_processor_ = std::move(post_processor);
    if (const Json& added = member(json, "added_tokens"); added.is_array()) {
        for (const Json& token : added) {
            const Json& content = member(token, "content");
            const Json& id = member(token, "id");
            // Empty content is refused because the start table below reads the first byte, and an
            // empty token would match at every position without moving the search forward.
            if (!content.is_string() || !is_count(id) || content.get<std::string>().empty()) {
                return fail("an added token has no content or no id");
            }
            tokenizer.added_tokens_.push_back(
                {content.get<std::string>(), id.get<std::uint32_t>()});
        }
    }
    for (const AddedToken& token : tokenizer.added_tokens_) {
        tokenizer.added_token_starts_[static_cast<unsigned char>(token.content.front())] = true;
    }
    // The search in tokenize takes the first match in this list, so a longer token has to come
    // before one it begins with. The stable sort keeps tokens of equal length in file order.
    std::ranges::stable_sort(tokenizer.added_tokens_, [](const auto& a, const auto& b) {
        return a.content.size() > b.content.size();
    });
    if (const Json& truncation = member(json, "truncation"); truncation.is_object()) {
        const Json& max_length = member(truncation, "max_length");
        if (is_count(max_length)) {
            // This has to follow the assignment of post_processor_, whose special tokens count
            // against the limit. No stride is passed, so tokens past a limit read from the
            // definition are dropped.
            TARN_CHECK(tokenizer.set_truncation(max_length.get<std::size_t>()));
        }
    }
    return tokenizer;
}

Status Tokenizer::set_truncation(std::optional<std::size_t> max_length,
                                 std::optional<std::size_t> overflow_stride) {
    if (max_length) {
        // The room is what the special tokens leave: a limit of 8 with 2 specials gives 6, so a
        // stride of 5 passes and a stride of 6 fails. Both fields are written after the checks, so
        // a refused call keeps the earlier settings.
        TARN_TRY(room, room_beside_specials(*max_length,
                                            post_processor_ ? post_processor_->added_tokens() : 0));
        if (overflow_stride && room <= *overflow_stride) {
            return fail(fmt::format("truncation stride {} is not below the {} tokens of a window",
                                    *overflow_stride, room));
        }
    }
    max_length_ = max_length;
    overflow_stride_ = overflow_stride;
    return {};
}

std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view token) const {
    // Added tokens come first, so their id wins when the model's vocabulary holds the same text.
    for (const AddedToken& added : added_tokens_) {
        if (added.content == token) {
            return added.id;
        }
    }
    return model_->token_to_id(token);
}

Status Tokenizer::tokenize_segment(std::string_view text, std::size_t base,
                                   std::vector<Token>& out) const {
    // Without origins, each byte stands for itself.
    NormalizedText normalized =
        normalizer_ ? normalizer_->normalize(text) : NormalizedText{std::string(text), {}};
    if (pre_tokenizer_) {
        pre_tokenizer_->rewrite(normalized);
    }
    // The view is taken after rewrite, which may change the text. The words have to point into
    // this same buffer, since their offsets are found below by subtracting data pointers.
    const std::string_view view = normalized.text;
    const std::vector<std::string_view> words =
        pre_tokenizer_ ? pre_tokenizer_->split(view) : std::vector<std::string_view>{view};
    // A byte range of the normalised text as bytes of `text`.
    const auto original = [&](std::size_t start, std::size_t end) {
        if (normalized.origins.empty()) {
            return std::pair(start, end);
        }
        // An empty range has no last byte to look up, so it maps to the origin of its start, or to
        // the end of the segment when it lies past the last normalised byte.
        if (end <= start) {
            const std::size_t at =
                start < normalized.origins.size() ? normalized.origins[start].first : text.size();
            return std::pair(at, at);
        }
        // The range runs from the origin of its first byte to the end of the origin of its last.
        // If two normalised bytes both come from [3, 5), a token holding just one of them still
        // gets (3, 5).
        return std::pair(normalized.origins[start].first, normalized.origins[end - 1].second);
    };
    for (std::string_view word : words) {
        const std::size_t first = out.size();
        TARN_CHECK(model_->tokenize(word, out));
        const auto word_start = static_cast<std::size_t>(word.data() - view.data());
        // The model gives offsets within the word. They are moved to the normalised text, mapped
        // back to the segment, then shifted by `base` into the whole text. Starting at `first`
        // leaves tokens of earlier words, already shifted, untouched.
        for (std::size_t i = first; i < out.size(); ++i) {
            const auto [start, end] = original(word_start + out[i].start, word_start + out[i].end);
            out[i].start = base + start;
            out[i].end = base + end;
        }
    }
    return {};
}

Result<std::vector<Token>> Tokenizer::tokenize(std::string_view text) const {
    std::vector<Token> tokens;
    std::size_t segment_start = 0;
    for (std::size_t at = 0; at < text.size();) {
        // The table check skips the search through the list at bytes where no added token can
        // begin. A byte that passes may still match nothing, and the scan then moves on by one.
        if (!added_token_starts_[static_cast<unsigned char>(text[at])]) {
            ++at;
            continue;
        }
        const auto added = std::ranges::find_if(added_tokens_, [&](const AddedToken& token) {
            return text.substr(at).starts_with(token.content);
        });
        if (added == added_tokens_.end()) {
            ++at;
            continue;
        }
        // For "a<s>b" with the added token "<s>", segment "a" has base 0, the added token gets (1,
        // 4) and "b" has base 4. Added tokens next to each other make this segment empty.
        TARN_CHECK(tokenize_segment(text.substr(segment_start, at - segment_start), segment_start,
                                    tokens));
        tokens.push_back({added->id, added->content, at, at + added->content.size()});
        at += added->content.size();
        segment_start = at;
    }
    TARN_CHECK(tokenize_segment(text.substr(segment_start), segment_start, tokens));
    return tokens;
}

Encoding Tokenizer::frame(std::vector<Token> tokens, bool add_special_tokens,
                          std::optional<std::vector<Token>> second) const {
    const bool framed = add_special_tokens && post_processor_;
    std::vector<std::uint32_t> type_ids;
    if (!second) {
        type_ids.assign(tokens.size(), 0);
        if (framed) {
            post_processor_->process(tokens, type_ids);
        }
    } else if (framed) {
        post_processor_->process_pair(tokens, *second, type_ids);
    } else {
        join_pair(tokens, *second, type_ids);
    }
    Encoding encoding;
    encoding.type_ids = std::move(type_ids);
    // The mask is sized after framing so that it covers the special tokens too. It is all ones
    // because no padding is added here.
    encoding.attention_mask.assign(tokens.size(), 1);
    encoding.ids.reserve(tokens.size());
    encoding.tokens.reserve(tokens.size());
    encoding.offsets.reserve(tokens.size());
    for (Token& token : tokens) {
        encoding.ids.push_back(token.id);
        encoding.offsets.emplace_back(token.start, token.end);
        encoding.tokens.push_back(std::move(token.text));
    }
    return encoding;
}

Result<Encoding> Tokenizer::encode(std::string_view text, bool add_special_tokens) const {
    TARN_TRY(tokens, tokenize(text));
    const bool framed = add_special_tokens && post_processor_;
    // Special tokens take up room just when they will be added. Without them the room is the full
    // limit, so a stride accepted by set_truncation still lies below it. The 0 for no limit is not
    // used, as the next test returns first.
    const std::size_t room =
        max_length_ ? *max_length_ - (framed ? post_processor_->added_tokens() : 0) : 0;
    if (!max_length_ || tokens.size() <= room) {
        return frame(std::move(tokens), add_special_tokens);
    }
    if (!overflow_stride_) {
        tokens.resize(room);
        return frame(std::move(tokens), add_special_tokens);
    }
    // Windows copy their tokens because neighbouring windows share some of them and frame takes
    // its vector over.
    const auto window = [&](std::size_t start) {
        const std::size_t stop = std::min(start + room, tokens.size());
        return std::vector<Token>(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                  tokens.begin() + static_cast<std::ptrdiff_t>(stop));
    };
    const std::size_t step = room - *overflow_stride_;
    Encoding encoding = frame(window(0), add_special_tokens);
    // The previous window ends at start + stride, so the loop stops once that reaches the last
    // token and no window holds just repeated tokens. With room 6, stride 2 and 10 tokens, the
    // windows are [0, 6) and [4, 10); a start of 8 would add nothing.
    for (std::size_t start = step; start + room - step < tokens.size(); start += step) {
        encoding.overflowing.push_back(frame(window(start), add_special_tokens));
    }
    return encoding;
}

Result<std::vector<Encoding>> Tokenizer::encode_batch(const std::vector<std::string>& texts,
                                                      bool add_special_tokens) const {
    // Texts are independent: a large batch is shared out among a few threads.
    constexpr std::size_t kTextsPerThread = 16;
    // One thread per 16 texts, between 1 and 4 and no more than the hardware reports: 40 texts
    // give 2. The inner max covers hardware_concurrency returning 0, which would put the upper
    // bound below the lower one.
    const std::size_t threads =
        std::clamp<std::size_t>(texts.size() / kTextsPerThread, 1,
                                std::max(1U, std::min(4U, std::thread::hardware_concurrency())));
    std::vector<Result<Encoding>> results(texts.size(), fail(std::string()));
    const auto encode_share = [&](std::size_t first) {
        // Each share takes every `threads`-th text, so no two threads write the same slot and the
        // results need no lock.
        for (std::size_t i = first; i < texts.size(); i += threads) {
            results[i] = encode(texts[i], add_special_tokens);
        }
    };
    {
        // The calling thread works on share 0 itself. The jthreads join when this block ends, so
        // every result is written before the loop below reads them.
        std::vector<std::jthread> helpers;
        for (std::size_t first = 1; first < threads; ++first) {
            helpers.emplace_back(encode_share, first);
        }
        encode_share(0);
    }
    std::vector<Encoding> encodings;
    encodings.reserve(texts.size());
    for (auto& result : results) {
        // The first failure in input order fails the whole batch, whichever thread finished first.
        if (!result) {
            return fail(std::move(result.error()));
        }
        encodings.push_back(std::move(*result));
    }
    return encodings;
}

} // namespace tarn::platform::tokenizer
