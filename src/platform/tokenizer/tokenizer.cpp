#include "platform/tokenizer/tokenizer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"

namespace tarn::platform::tokenizer {

namespace {

const Json& member(const Json& json, const char* key) {
    static const Json null_value;
    const auto found = json.find(key);
    return found == json.end() ? null_value : *found;
}

} // namespace

Result<Tokenizer> Tokenizer::from_file(const std::filesystem::path& path) {
    auto bytes = fs::read_file(path);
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
    TARN_TRY(model, read_model(member(json, "model")));
    TARN_TRY(post_processor, read_post_processor(member(json, "post_processor"), *model));
    tokenizer.normalizer_ = std::move(normalizer);
    tokenizer.pre_tokenizer_ = std::move(pre_tokenizer);
    tokenizer.model_ = std::move(model);
    tokenizer.post_processor_ = std::move(post_processor);
    if (const Json& added = member(json, "added_tokens"); added.is_array()) {
        for (const Json& token : added) {
            const Json& content = member(token, "content");
            const Json& id = member(token, "id");
            if (!content.is_string() || !id.is_number_unsigned() ||
                content.get<std::string>().empty()) {
                return fail("an added token has no content or no id");
            }
            tokenizer.added_tokens_.push_back(
                {content.get<std::string>(), id.get<std::uint32_t>()});
        }
    }
    std::ranges::stable_sort(tokenizer.added_tokens_, [](const auto& a, const auto& b) {
        return a.content.size() > b.content.size();
    });
    if (const Json& truncation = member(json, "truncation"); truncation.is_object()) {
        const Json& max_length = member(truncation, "max_length");
        if (max_length.is_number_unsigned()) {
            TARN_CHECK(tokenizer.set_truncation(max_length.get<std::size_t>()));
        }
    }
    return tokenizer;
}

Status Tokenizer::set_truncation(std::optional<std::size_t> max_length) {
    const std::size_t specials = post_processor_ ? post_processor_->added_tokens() : 0;
    if (max_length && *max_length < specials) {
        return fail(fmt::format("truncation length {} leaves no room for the {} special tokens",
                                *max_length, specials));
    }
    max_length_ = max_length;
    return {};
}

std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view token) const {
    for (const AddedToken& added : added_tokens_) {
        if (added.content == token) {
            return added.id;
        }
    }
    return model_->token_to_id(token);
}

Status Tokenizer::tokenize_segment(std::string_view text, std::vector<Token>& out) const {
    const std::string normalized = normalizer_ ? normalizer_->normalize(text) : std::string(text);
    const std::vector<std::string> words =
        pre_tokenizer_ ? pre_tokenizer_->split(normalized) : std::vector<std::string>{normalized};
    for (const std::string& word : words) {
        TARN_CHECK(model_->tokenize(word, out));
    }
    return {};
}

Result<std::vector<Token>> Tokenizer::tokenize(std::string_view text) const {
    std::vector<Token> tokens;
    std::size_t segment_start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto added = std::ranges::find_if(added_tokens_, [&](const AddedToken& token) {
            return text.substr(at).starts_with(token.content);
        });
        if (added == added_tokens_.end()) {
            ++at;
            continue;
        }
        TARN_CHECK(tokenize_segment(text.substr(segment_start, at - segment_start), tokens));
        tokens.push_back({added->id, added->content});
        at += added->content.size();
        segment_start = at;
    }
    TARN_CHECK(tokenize_segment(text.substr(segment_start), tokens));
    return tokens;
}

Result<Encoding> Tokenizer::encode(std::string_view text, bool add_special_tokens) const {
    TARN_TRY(tokens, tokenize(text));
    const bool framed = add_special_tokens && post_processor_;
    if (max_length_) {
        const std::size_t room = *max_length_ - (framed ? post_processor_->added_tokens() : 0);
        if (tokens.size() > room) {
            tokens.resize(room);
        }
    }
    std::vector<std::uint32_t> type_ids(tokens.size(), 0);
    if (framed) {
        post_processor_->process(tokens, type_ids);
    }
    Encoding encoding;
    encoding.type_ids = std::move(type_ids);
    encoding.attention_mask.assign(tokens.size(), 1);
    for (Token& token : tokens) {
        encoding.ids.push_back(token.id);
        encoding.tokens.push_back(std::move(token.text));
    }
    return encoding;
}

Result<std::vector<Encoding>> Tokenizer::encode_batch(const std::vector<std::string>& texts,
                                                      bool add_special_tokens) const {
    std::vector<Encoding> encodings;
    encodings.reserve(texts.size());
    for (const std::string& text : texts) {
        TARN_TRY(encoding, encode(text, add_special_tokens));
        encodings.push_back(std::move(encoding));
    }
    return encodings;
}

} // namespace tarn::platform::tokenizer
