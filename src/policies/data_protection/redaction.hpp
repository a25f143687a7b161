#pragma once

#include <string>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/onnx/session.hpp"
#include "platform/result.hpp"
#include "policies/data_protection/spans.hpp"

// The on-device redaction: one tokenizer and one classifier session for the process, built from
// the installed bundle by the first redaction and kept until the bundle changes. Redactions run
// one at a time under the runtime's lock.
namespace tarn::policies::data_protection {

// The windows a text is cut into, and how the model runs on them.
inline constexpr std::size_t kWindowTokens = 4096;
inline constexpr std::size_t kWindowStride = 128;
inline constexpr platform::onnx::SessionOptions kSessionOptions{.graph_optimization_level = 1,
                                                                .sequential_execution = true,
                                                                .intra_op_threads = 1,
                                                                .inter_op_threads = 1,
                                                                .intra_op_spinning = false,
                                                                .inter_op_spinning = false};

struct DataProtectionModelInfo {
    std::string id;
    std::string variant;
};

struct DataProtectionRedactionResult {
    std::string redacted_text;
    bool changed = false;
    std::vector<DataProtectionSpan> spans; // byte offsets into the submitted text
    DataProtectionModelInfo model;
};

// Blocks for the whole redaction, the runtime's build included. A text longer than 2 MiB is
// refused: "Data Protection cannot check a text longer than 2 MiB."
Result<DataProtectionRedactionResult> redact_text_sync(const std::string& text);

// The same for the command, which runs it on the blocking pool; a redaction that ends
// abnormally gives "Data Protection task failed: {}".
Result<DataProtectionRedactionResult> redact_text(const std::string& text);

// Drops the cached runtime, waiting for a running redaction, so the next one loads the bundle
// again. A runtime whose lock a failed redaction left broken is left alone.
void clear_runtime_cache();

} // namespace tarn::policies::data_protection

TARN_JSON_RECORD(tarn::policies::data_protection::DataProtectionModelInfo, id, variant);
TARN_JSON_RECORD(tarn::policies::data_protection::DataProtectionRedactionResult, redacted_text,
                 changed, spans, model);
