#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// One text's tokens with the special tokens of the post-processor.
struct Encoding {
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> type_ids;
    std::vector<std::uint32_t> attention_mask;
    std::vector<std::string> tokens;
    // Each token's bytes [start, end) in the encoded text, through any normaliser; special
    // tokens the post-processor adds have (0, 0).
    std::vector<std::pair<std::size_t, std::size_t>> offsets;
    // Past the truncation length, when the tokenizer keeps them: the further windows of the
    // text, each framed by the special tokens, sharing the stride's tokens with the one before.
    std::vector<Encoding> overflowing;
};

// A tokenizer read from a tokenizer.json: added tokens are cut out of the text first, the rest
// is normalised, split into words and tokenised by the model, then cut to the truncation length
// and framed by the post-processor. Immutable once configured; any thread may encode.
class Tokenizer {
public:
    // Errors: "could not read {path}: {reason}", "{path} is not valid JSON: {reason}", and the
    // stage readers' refusals.
    static Result<Tokenizer> from_file(const std::filesystem::path& path);
    static Result<Tokenizer> from_json(const Json& json);

    // Longest first, cutting from the end: at most `max_length` tokens with the special tokens;
    // none turns truncation off. With `overflow_stride`, what is cut off is kept as overflowing
    // windows, each beginning that many tokens before the end of the one before; without, it is
    // dropped. Fails when the special tokens alone do not fit, or the stride leaves a window no
    // new token.
    Status set_truncation(std::optional<std::size_t> max_length,
                          std::optional<std::size_t> overflow_stride = std::nullopt);

    // The id of a token of the vocabulary or of the added tokens.
    std::optional<std::uint32_t> token_to_id(std::string_view token) const;

    Result<Encoding> encode(std::string_view text, bool add_special_tokens = true) const;
    Result<std::vector<Encoding>> encode_batch(const std::vector<std::string>& texts,
                                               bool add_special_tokens = true) const;
    // The two texts as one sequence framed by the post-processor's pair form, truncated longest
    // first. Refuses a text that is not valid UTF-8.
    Result<Encoding> encode_pair(std::string_view first, std::string_view second,
                                 bool add_special_tokens = true) const;
    // encode_pair of `first` with each of `seconds`, in order; `first` is tokenised once.
    Result<std::vector<Encoding>> encode_pairs(std::string_view first,
                                               const std::vector<std::string>& seconds,
                                               bool add_special_tokens = true) const;

private:
    struct AddedToken {
        std::string content;
        std::uint32_t id = 0;
    };

    Tokenizer() = default;

    // The text's tokens before truncation and the post-processor.
    Result<std::vector<Token>> tokenize(std::string_view text) const;
    Status tokenize_segment(std::string_view text, std::size_t base, std::vector<Token>& out) const;
    Encoding frame(std::vector<Token> tokens, bool add_special_tokens) const;

    std::shared_ptr<const Normalizer> normalizer_;
    std::shared_ptr<const PreTokenizer> pre_tokenizer_;
    std::shared_ptr<const Model> model_;
    std::shared_ptr<const PostProcessor> post_processor_;
    // Longest first, so the longest added token at a position wins.
    std::vector<AddedToken> added_tokens_;
    // The bytes an added token begins with: the text is searched for added tokens only there.
    std::array<bool, 256> added_token_starts_{};
    std::optional<std::size_t> max_length_;
    std::optional<std::size_t> overflow_stride_;
};

} // namespace tarn::platform::tokenizer
