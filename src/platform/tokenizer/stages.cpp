/*
 * Builds the tokenizer's stages from JSON. The public readers at the end choose by "type" and pass
 * the object to a helper, which checks its fields and constructs the stage. Optional fields that
 * are missing or of the wrong kind mostly take a default, while several settings that the stages
 * cannot honour are refused by name. The pre-tokenizer has to be known before the model, which is
 * told whether words are byte-level, and the model before the post-processor, which may look up
 * special tokens in it.
 */
#include "platform/tokenizer/stages.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include "platform/tokenizer/bert_normalizer.hpp"
#include "platform/tokenizer/bert_pre_tokenizer.hpp"
#include "platform/tokenizer/bpe.hpp"
#include "platform/tokenizer/byte_level.hpp"
#include "platform/tokenizer/metaspace.hpp"
#include "platform/tokenizer/split.hpp"
#include "platform/tokenizer/template_processing.hpp"
#include "platform/tokenizer/unigram.hpp"
#include "platform/tokenizer/wordpiece.hpp"

namespace tarn::platform::tokenizer {

namespace {

// Gives an empty string when there is no usable type, which then ends in the caller's
// "unsupported" error.
std::string type_of(const Json& json) {
    const auto found = json.find("type");
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A value of another kind counts as missing: "lowercase": "yes" gives the fallback, not an error.
bool flag(const Json& json, const char* key, bool fallback) {
    const auto found = json.find(key);
    return found != json.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// The fallback covers a missing or non-string value. An empty string in the JSON is returned as it
// is, so callers that cannot use one must check for it.
std::string text_or(const Json& json, const char* key, std::string fallback) {
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : fallback;
}

Status expect_object(const Json& json, std::string_view stage) {
    if (!json.is_object()) {
        return fail(fmt::format("{} is not an object", stage));
    }
    return {};
}

// The id comes from the model's vocabulary, looked up by the name in "id". The byte range stays
// (0, 0), since the token stands for nothing in the input.
Result<Token> special_token(const Json& json, const Model& model) {
    const std::string name = text_or(json, "id", "");
    if (const auto id = model.token_to_id(name)) {
        return Token{*id, name};
    }
    return fail(fmt::format("special token {} is not in the vocabulary", name));
}

Result<std::uint32_t> type_id(const Json& json) {
    const auto found = json.find("type_id");
    // A missing, negative or fractional "type_id" becomes type 0 rather than an error.
    if (found == json.end() || !is_count(*found)) {
        return 0U;
    }
    return found->get<std::uint32_t>();
}

// A sequence piece's "id": "A" for the first sequence, "B" for the second.
Result<std::size_t> sequence_of(const Json& json) {
    const std::string id = text_or(json, "id", "A");
    if (id != "A" && id != "B") {
        return fail(fmt::format("TemplateProcessing names an unknown sequence {}", id));
    }
    // The index of the sequence within a pair, stored in the piece: 0 for the first, 1 for the
    // second. A piece without an "id" means the first.
    return id == "A" ? 0U : 1U;
}

// Keeps the order of the template. A piece with a token is a special token, and one with `nullopt`
// marks where a sequence goes, its last field saying which. For a special token that field is just
// 0.
Result<std::vector<TemplateProcessing::Piece>> read_pieces(const Json& entries,
                                                           const Model& model) {
    std::vector<TemplateProcessing::Piece> pieces;
    for (const Json& entry : entries) {
        // An entry is an object whose key tells its kind, such as {"SpecialToken": {"id": "[CLS]",
        // "type_id": 0}}.
        if (const auto special = entry.find("SpecialToken"); special != entry.end()) {
            TARN_TRY(token, special_token(*special, model));
            TARN_TRY(type, type_id(*special));
            pieces.push_back({std::move(token), type, 0});
        } else if (const auto sequence = entry.find("Sequence"); sequence != entry.end()) {
            TARN_TRY(type, type_id(*sequence));
            TARN_TRY(which, sequence_of(*sequence));
            pieces.push_back({std::nullopt, type, which});
        } else {
            return fail("TemplateProcessing has a piece that is neither a special token nor the "
                        "sequence");
        }
    }
    return pieces;
}

Result<std::unique_ptr<PostProcessor>> read_template(const Json& json, const Model& model) {
    const auto single = json.find("single");
    if (single == json.end() || !single->is_array()) {
        return fail("TemplateProcessing has no single template");
    }
    TARN_TRY(single_pieces, read_pieces(*single, model));
    // The pair template is optional: when it is missing or not a list, the pieces stay empty. A
    // missing single template is an error.
    std::vector<TemplateProcessing::Piece> pair_pieces;
    if (const auto pair = json.find("pair"); pair != json.end() && pair->is_array()) {
        TARN_TRY(read, read_pieces(*pair, model));
        pair_pieces = std::move(read);
    }
    return std::make_unique<TemplateProcessing>(std::move(single_pieces), std::move(pair_pieces));
}

// The "cls" and "sep" tokens of BertProcessing and RobertaProcessing: ["[CLS]", 101].
Result<std::pair<Token, Token>> cls_and_sep(const Json& json, std::string_view stage) {
    std::vector<Token> tokens;
    // The order of the keys matters: the first token returned is "cls" and the second "sep", and
    // the callers unpack them that way. The ids are taken from the JSON itself, so no vocabulary
    // is needed here.
    for (const char* key : {"cls", "sep"}) {
        const auto pair = json.find(key);
        // The checks run from left to right, so the elements are not touched until the value is
        // known to be a list of two.
        if (pair == json.end() || !pair->is_array() || pair->size() != 2 ||
            !(*pair)[0].is_string() || !is_count((*pair)[1])) {
            return fail(fmt::format("{} has no {} token", stage, key));
        }
        tokens.push_back(Token{(*pair)[1].get<std::uint32_t>(), (*pair)[0].get<std::string>()});
    }
    return std::pair(tokens[0], tokens[1]);
}

// [CLS] A [SEP] for one sequence, all type 0, and [CLS] A [SEP] B [SEP] for a pair, B and its
// [SEP] of type 1.
Result<std::unique_ptr<PostProcessor>> read_bert_processing(const Json& json) {
    TARN_TRY(tokens, cls_and_sep(json, "BertProcessing"));
    const auto& [cls, sep] = tokens;
    // A piece is the token, its type id and the sequence index. `{std::nullopt, 0, 0}` is
    // therefore the place of the first sequence, with type 0.
    std::vector<TemplateProcessing::Piece> single{{cls, 0, 0}, {std::nullopt, 0, 0}, {sep, 0, 0}};
    std::vector<TemplateProcessing::Piece> pair = single;
    // Added to a copy of the single form, these make the types of the five pieces 0 0 0 1 1.
    pair.push_back({std::nullopt, 1, 1});
    pair.push_back({sep, 1, 0});
    return std::make_unique<TemplateProcessing>(std::move(single), std::move(pair));
}

// <s> A </s> for one sequence and <s> A </s> </s> B </s> for a pair, all of type 0. Offsets are
// kept as the model gave them, as the byte-level post-processor keeps them.
Result<std::unique_ptr<PostProcessor>> read_roberta_processing(const Json& json) {
    TARN_TRY(tokens, cls_and_sep(json, "RobertaProcessing"));
    const auto& [cls, sep] = tokens;
    std::vector<TemplateProcessing::Piece> single{{cls, 0, 0}, {std::nullopt, 0, 0}, {sep, 0, 0}};
    std::vector<TemplateProcessing::Piece> pair = single;
    pair.push_back({sep, 0, 0});
    pair.push_back({std::nullopt, 0, 1});
    pair.push_back({sep, 0, 0});
    return std::make_unique<TemplateProcessing>(std::move(single), std::move(pair));
}

// Pieces are [text, score] pairs in id order.
Result<std::unique_ptr<Model>> read_unigram(const Json& json) {
    const auto vocab = json.find("vocab");
    if (vocab == json.end() || !vocab->is_array()) {
        return fail("Unigram has no vocabulary");
    }
    if (flag(json, "byte_fallback", false)) {
        return fail("unsupported Unigram byte_fallback");
    }
    std::vector<Unigram::Piece> pieces;
    pieces.reserve(vocab->size());
    // A piece's id is its position in the list, so a malformed entry fails the reading. Skipping
    // it would shift the ids of the pieces after it.
    for (const Json& entry : *vocab) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
            !entry[1].is_number()) {
            return fail("a Unigram piece is not a text and a score");
        }
        pieces.push_back({entry[0].get<std::string>(), entry[1].get<double>()});
    }
    // Stays empty when "unk_id" is missing, null or negative, so that no id is made up for unknown
    // text.
    std::optional<std::uint32_t> unk_id;
    if (const auto unk = json.find("unk_id"); unk != json.end() && is_count(*unk)) {
        unk_id = unk->get<std::uint32_t>();
    }
    TARN_TRY(model, Unigram::create(std::move(pieces), unk_id));
    return std::make_unique<Unigram>(std::move(model));
}

// The replacement, whether it goes before the text ("prepend_scheme" "always" or "never", or
// the older "add_prefix_space") and whether words are split at it.
Result<std::unique_ptr<PreTokenizer>> read_metaspace(const Json& json) {
    // "prepend_scheme" wins when both are given: with "add_prefix_space" true and "prepend_scheme"
    // "never", nothing is prepended.
    bool prepend = flag(json, "add_prefix_space", true);
    if (const auto scheme = json.find("prepend_scheme"); scheme != json.end()) {
        // A scheme that is not a string, null included, becomes empty here and is refused below
        // like an unknown name.
        const std::string value = scheme->is_string() ? scheme->get<std::string>() : "";
        if (value != "always" && value != "never") {
            return fail(fmt::format("unsupported Metaspace prepend_scheme {}", value));
        }
        prepend = value == "always";
    }
    std::string replacement = text_or(json, "replacement", "\u2581");
    // An explicit "" gets past the default. With it the rewrite would delete the spaces, and the
    // split would have nothing to cut at.
    if (replacement.empty()) {
        return fail("Metaspace has no replacement");
    }
    return std::make_unique<MetaspacePreTokenizer>(std::move(replacement), prepend,
                                                   flag(json, "split", true));
}

Result<std::unique_ptr<Model>> read_wordpiece(const Json& json) {
    const auto vocab = json.find("vocab");
    if (vocab == json.end() || !vocab->is_object()) {
        return fail("WordPiece has no vocabulary");
    }
    std::unordered_map<std::string, std::uint32_t> ids;
    ids.reserve(vocab->size());
    for (const auto& [token, id] : vocab->items()) {
        // Tested before the conversion, so a negative, fractional or non-numeric id is an error
        // that names its token.
        if (!is_count(id)) {
            return fail(fmt::format("WordPiece token {} has no id", token));
        }
        ids.emplace(token, id.get<std::uint32_t>());
    }
    // The limit stays 100 when the field is missing or is not a non-negative integer.
    std::size_t limit = 100;
    if (const auto found = json.find("max_input_chars_per_word");
        found != json.end() && is_count(*found)) {
        limit = found->get<std::size_t>();
    }
    TARN_TRY(model, WordPiece::create(std::move(ids), text_or(json, "unk_token", "[UNK]"),
                                      text_or(json, "continuing_subword_prefix", "##"), limit));
    return std::make_unique<WordPiece>(std::move(model));
}

Result<std::unique_ptr<PreTokenizer>> read_split(const Json& json) {
    const auto pattern = json.find("pattern");
    std::string regex;
    // The pattern is either {"Regex": "..."} or {"String": "..."}. A string is quoted so that it
    // matches literally: "." then cuts at full stops and not at any character. Both forms go on as
    // a regular expression.
    if (pattern != json.end() && pattern->is_object() && pattern->contains("Regex") &&
        (*pattern)["Regex"].is_string()) {
        regex = (*pattern)["Regex"].get<std::string>();
    } else if (pattern != json.end() && pattern->is_object() && pattern->contains("String") &&
               (*pattern)["String"].is_string()) {
        regex = RE2::QuoteMeta((*pattern)["String"].get<std::string>());
    } else {
        return fail("Split has no pattern");
    }
    if (flag(json, "invert", false)) {
        return fail("unsupported Split invert");
    }
    const std::string behavior = text_or(json, "behavior", "Isolated");
    // Other behaviours are refused here, so the choice below has just two cases left: what is not
    // "Isolated" is "Removed".
    if (behavior != "Isolated" && behavior != "Removed") {
        return fail(fmt::format("unsupported Split behavior {}", behavior));
    }
    TARN_TRY(split,
             SplitPreTokenizer::create(regex, behavior == "Isolated" ? SplitBehavior::Isolated
                                                                     : SplitBehavior::Removed));
    return std::make_unique<SplitPreTokenizer>(std::move(split));
}

Result<std::unique_ptr<PreTokenizer>> read_byte_level(const Json& json) {
    // A missing flag counts as false here, whereas `read_metaspace` takes the same flag as true
    // when it is missing.
    if (flag(json, "add_prefix_space", false)) {
        return fail("unsupported ByteLevel add_prefix_space");
    }
    TARN_TRY(stage, ByteLevelPreTokenizer::create(flag(json, "use_regex", true)));
    return std::make_unique<ByteLevelPreTokenizer>(std::move(stage));
}

Result<std::unique_ptr<PreTokenizer>> read_sequence(const Json& json) {
    const auto stages = json.find("pretokenizers");
    if (stages == json.end() || !stages->is_array()) {
        return fail("Sequence has no pretokenizers");
    }
    std::vector<std::unique_ptr<PreTokenizer>> read;
    for (const Json& stage : *stages) {
        // Its rewrite of the text would come before the splits of the stages ahead of it.
        if (stage.is_object() && type_of(stage) == "Metaspace") {
            return fail("unsupported Metaspace inside a Sequence");
        }
        // Goes back through the public reader, so a sequence may contain another one, and the
        // Metaspace check above applies at each level.
        TARN_TRY(next, read_pre_tokenizer(stage));
        // A null entry gives a null pointer. It is left out because `SequencePreTokenizer` calls
        // its stages without testing them.
        if (next) {
            read.push_back(std::move(next));
        }
    }
    return std::make_unique<SequencePreTokenizer>(std::move(read));
}

// Merges are "left right" texts or [left, right] pairs.
Result<std::vector<std::pair<std::string, std::string>>> read_merges(const Json& json) {
    std::vector<std::pair<std::string, std::string>> merges;
    const auto found = json.find("merges");
    // No merges is a valid setting and gives an empty list. A value of another kind is an error.
    if (found == json.end() || found->is_null()) {
        return merges;
    }
    if (!found->is_array()) {
        return fail("BPE merges are not a list");
    }
    merges.reserve(found->size());
    // The order of the list is kept, since in BPE the place of a merge is its rank.
    for (const Json& merge : *found) {
        if (merge.is_string()) {
            const std::string text = merge.get<std::string>();
            // The text is cut at its first space: "a b" gives "a" and "b", and "a b c" gives "a"
            // and "b c". The list form does no cutting, so there either side may contain spaces.
            const std::size_t space = text.find(' ');
            if (space == std::string::npos) {
                return fail(fmt::format("BPE merge {} is not a pair", text));
            }
            merges.emplace_back(text.substr(0, space), text.substr(space + 1));
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() &&
                   merge[1].is_string()) {
            merges.emplace_back(merge[0].get<std::string>(), merge[1].get<std::string>());
        } else {
            return fail("a BPE merge is not a pair");
        }
    }
    return merges;
}

Result<std::unique_ptr<Model>> read_bpe(const Json& json, bool byte_level) {
    const auto vocab = json.find("vocab");
    if (vocab == json.end() || !vocab->is_object()) {
        return fail("BPE has no vocabulary");
    }
    for (const char* affix : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        // A missing, null or empty affix passes, as it changes nothing. One with text in it, such
        // as "</w>", is refused.
        if (!text_or(json, affix, "").empty()) {
            return fail(fmt::format("unsupported BPE {}", affix));
        }
    }
    std::unordered_map<std::string, std::uint32_t> ids;
    ids.reserve(vocab->size());
    for (const auto& [token, id] : vocab->items()) {
        if (!is_count(id)) {
            return fail(fmt::format("BPE token {} has no id", token));
        }
        ids.emplace(token, id.get<std::uint32_t>());
    }
    TARN_TRY(merges, read_merges(json));
    Bpe::Settings settings{.unk_token = std::nullopt,
                           .byte_level = byte_level,
                           .ignore_merges = flag(json, "ignore_merges", false)};
    // Not read with `text_or`, which could not tell a missing token from an empty one. Missing or
    // null leaves the setting without a value.
    if (const auto unk = json.find("unk_token"); unk != json.end() && unk->is_string()) {
        settings.unk_token = unk->get<std::string>();
    }
    TARN_TRY(model, Bpe::create(std::move(ids), merges, std::move(settings)));
    return std::make_unique<Bpe>(std::move(model));
}

} // namespace

bool is_count(const Json& value) {
    // 5 passes whether it is held as signed or unsigned, while -1 and 5.0 do not. The unsigned
    // test comes first, so a value too large for a signed 64-bit integer is not read as one.
    return value.is_number_unsigned() ||
           (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Result<std::unique_ptr<Normalizer>> read_normalizer(const Json& json) {
    if (json.is_null()) {
        return std::unique_ptr<Normalizer>();
    }
    TARN_CHECK(expect_object(json, "normalizer"));
    const std::string type = type_of(json);
    if (type == "BertNormalizer") {
        // "strip_accents" follows "lowercase" unless it is a boolean of its own. With "lowercase"
        // false and "strip_accents" null or missing, accents are kept, while an explicit true
        // still strips them.
        const bool lowercase = flag(json, "lowercase", true);
        return std::make_unique<BertNormalizer>(flag(json, "clean_text", true),
                                                flag(json, "handle_chinese_chars", true),
                                                flag(json, "strip_accents", lowercase), lowercase);
    }
    return fail(fmt::format("unsupported normalizer type {}", type));
}

Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer(const Json& json) {
    // Null means that there is no such stage, which is a success with a null pointer. Callers must
    // test the pointer before using it.
    if (json.is_null()) {
        return std::unique_ptr<PreTokenizer>();
    }
    TARN_CHECK(expect_object(json, "pre_tokenizer"));
    const std::string type = type_of(json);
    if (type == "BertPreTokenizer") {
        return std::make_unique<BertPreTokenizer>();
    }
    if (type == "ByteLevel") {
        return read_byte_level(json);
    }
    if (type == "Split") {
        return read_split(json);
    }
    if (type == "Sequence") {
        return read_sequence(json);
    }
    if (type == "Metaspace") {
        return read_metaspace(json);
    }
    return fail(fmt::format("unsupported pre_tokenizer type {}", type));
}

Result<std::unique_ptr<Model>> read_model(const Json& json, bool byte_level) {
    // Unlike the other stages the model is required: null is not an object, so it fails here.
    TARN_CHECK(expect_object(json, "model"));
    const std::string type = type_of(json);
    if (type == "WordPiece") {
        return read_wordpiece(json);
    }
    if (type == "BPE") {
        // `byte_level` matters to BPE alone. The other two models are built without it.
        return read_bpe(json, byte_level);
    }
    if (type == "Unigram") {
        return read_unigram(json);
    }
    return fail(fmt::format("unsupported model type {}", type));
}

// `model` is used for TemplateProcessing, which names its special tokens. The Bert and Roberta
// forms carry their ids in the JSON, and ByteLevel reads nothing further from it.
Result<std::unique_ptr<PostProcessor>> read_post_processor(const Json& json, const Model& model) {
    if (json.is_null()) {
        return std::unique_ptr<PostProcessor>();
    }
    TARN_CHECK(expect_object(json, "post_processor"));
    const std::string type = type_of(json);
    if (type == "TemplateProcessing") {
        return read_template(json, model);
    }
    if (type == "BertProcessing") {
        return read_bert_processing(json);
    }
    if (type == "RobertaProcessing") {
        return read_roberta_processing(json);
    }
    if (type == "ByteLevel") {
        return std::make_unique<ByteLevelPostProcessor>();
    }
    return fail(fmt::format("unsupported post_processor type {}", type));
}

} // namespace tarn::platform::tokenizer
