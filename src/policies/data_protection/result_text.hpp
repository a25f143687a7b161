#pragma once

#include <string>

#include "policies/data_protection/redaction.hpp"

namespace tarn::policies::data_protection {

// The result's JSON text, read back as the same value json::write gives, written straight from
// the record: a long text has thousands of spans, which a JSON tree would build one by one.
std::string redaction_result_json_text(const DataProtectionRedactionResult& result);

} // namespace tarn::policies::data_protection
