#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "policies/data_protection/spans.hpp"

// The on-device redaction: one tokenizer and one classifier session for the process, built from
// the installed bundle by the first redaction and kept until the bundle changes. Redactions run
// one at a time under the runtime's lock.
namespace tarn::policies::data_protection {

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

// The same on the blocking pool; a task that ends abnormally gives
// "Data Protection task failed: {}".
boost::asio::awaitable<Result<DataProtectionRedactionResult>>
redact_text(platform::runtime::Runtime& runtime, std::string text);

// Drops the cached runtime, waiting for a running redaction, so the next one loads the bundle
// again. A runtime whose lock a failed redaction left broken is left alone.
void clear_runtime_cache();

} // namespace tarn::policies::data_protection

TARN_JSON_RECORD(tarn::policies::data_protection::DataProtectionModelInfo, id, variant);
TARN_JSON_RECORD(tarn::policies::data_protection::DataProtectionRedactionResult, redacted_text,
                 changed, spans, model);
