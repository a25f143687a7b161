#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/try.hpp"

// The stages a tokenizer.json chains: normaliser, pre-tokeniser, model and post-processor. Each
// is read from its JSON object by its "type"; a type not built here is refused by name, so a new
// one is one more class and one more case of its reader.
namespace tarn::platform::tokenizer {

struct Token {
    std::uint32_t id = 0;
    std::string text;
    // The bytes it stands for, [start, end); a special token the post-processor adds has (0, 0).
    std::size_t start = 0;
    std::size_t end = 0;
};

// A normalised text, with the bytes [start, end) of the input character each byte comes from.
struct NormalizedText {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> origins;
};

class Normalizer {
public:
    virtual ~Normalizer() = default;
    virtual NormalizedText normalize(std::string_view text) const = 0;
};

class PreTokenizer {
public:
    virtual ~PreTokenizer() = default;
    // Changes the normalised text before it is split; most stages leave it as it is.
    virtual void rewrite(NormalizedText& /*text*/) const {}
    // The words of a normalised text, in order, as views into it.
    virtual std::vector<std::string_view> split(std::string_view text) const = 0;
    // Whether the model is to see the words' bytes in the byte-level alphabet.
    virtual bool byte_level() const { return false; }
};

class Model {
public:
    virtual ~Model() = default;
    // Appends the tokens of one word, with their byte ranges in the word.
    virtual Status tokenize(std::string_view word, std::vector<Token>& out) const = 0;
    virtual std::optional<std::uint32_t> token_to_id(std::string_view token) const = 0;
};

// Where the special tokens of a single sequence go, and the type id of each position.
class PostProcessor {
public:
    virtual ~PostProcessor() = default;
    // How many tokens it adds around one sequence.
    virtual std::size_t added_tokens() const = 0;
    virtual void process(std::vector<Token>& tokens,
                         std::vector<std::uint32_t>& type_ids) const = 0;
    // How many tokens it adds around a pair of sequences, and the pair's framing into `first`.
    // Without a pair form of its own, a pair is the two sequences joined, the second of type 1.
    virtual std::size_t added_pair_tokens() const { return 0; }
    virtual void process_pair(std::vector<Token>& first, std::vector<Token>& second,
                              std::vector<std::uint32_t>& type_ids) const;
};

// `second` appended to `first`: type 0 for the first sequence's tokens, 1 for the second's.
void join_pair(std::vector<Token>& first, std::vector<Token>& second,
               std::vector<std::uint32_t>& type_ids);

// A non-negative integer, however the JSON came to hold it.
bool is_count(const Json& value);

// Each reader accepts null (no such stage: a null pointer) and refuses a type it does not know
// with "unsupported {stage} type {type}".
Result<std::unique_ptr<Normalizer>> read_normalizer(const Json& json);
Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer(const Json& json);
// `byte_level`: the pre-tokeniser hands the model bytes to be shown in the byte-level alphabet.
Result<std::unique_ptr<Model>> read_model(const Json& json, bool byte_level);
// Special tokens are looked up in `model` when the JSON gives no id.
Result<std::unique_ptr<PostProcessor>> read_post_processor(const Json& json, const Model& model);

} // namespace tarn::platform::tokenizer
