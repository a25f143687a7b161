/*
 * Turns error codes and floats into the text and JSON forms used across semantic search.
 */
#include "semantic/records.hpp"

#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace tarn::semantic {

std::string_view code_text(SemanticSearchErrorCode code) {
    // The code is the index, so the names keep the enum's order: InferenceFailed is 4 and gives
    // "inference_failed".
    static constexpr std::array<std::string_view, 9> texts{
        "not_installed",       "index_not_ready",  "model_load_failed",
        "tokenization_failed", "inference_failed", "vector_store_failed",
        "permission_denied",   "invalid_request",  "cancelled"};
    return texts[static_cast<std::size_t>(code)];
}

SemanticSearchError SemanticSearchError::database(std::string_view sqlite_error) {
    return {SemanticSearchErrorCode::VectorStoreFailed,
            fmt::format("Semantic search database failed: {}", sqlite_error)};
}

std::string command_error(const SemanticSearchError& error) {
    return fmt::format("{}: {}", code_text(error.code), error.message);
}

Json float_json(float value) {
    // JSON has no number for NaN or infinity.
    if (!std::isfinite(value)) {
        return nullptr;
    }
    // 0.1f prints as "0.1" and becomes the double 0.1; a plain widening would give 0.10000000149.
    return std::stod(fmt::format("{}", value));
}

} // namespace tarn::semantic
