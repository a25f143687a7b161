#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/record.hpp"

// What the zero-shot classifier reads of a model's config.json.
namespace tarn::models::classifier {

struct OnnxTextClassificationConfig {
    // Class index as decimal text to class name.
    std::optional<std::map<std::string, std::string>> id2label;
    // Class name to class index (a number or decimal text).
    std::optional<std::map<std::string, Json>> label2id;
    std::optional<std::uint64_t> max_position_embeddings;
};

// Errors: "Failed to read local model config: {}", "Failed to parse local model config: {}".
Result<OnnxTextClassificationConfig>
read_onnx_text_classification_config(const std::filesystem::path& file);

// An optional "+" and decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_class_index(std::string_view text);

// The first id2label class whose name holds "entail" (ASCII case folded) and whose key is an
// index; else the same search over label2id, whose value must be a non-negative integer or index
// text.
std::optional<std::uint64_t> find_entailment_index(const OnnxTextClassificationConfig& config);

} // namespace tarn::models::classifier

TARN_JSON_RECORD(tarn::models::classifier::OnnxTextClassificationConfig, id2label, label2id,
                 max_position_embeddings);
