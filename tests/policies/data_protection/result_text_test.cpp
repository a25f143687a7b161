/*
 * Holds redaction_result_json_text to the JSON that json::write gives for the same result. One
 * test parses both texts and compares the trees over awkward input, the other pins the exact text
 * of a small result.
 */
#include "policies/data_protection/result_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarn::policies::data_protection {
namespace {

// The changed flag follows from the spans. Braced initialisers run left to right, so spans.empty()
// is read before spans is moved from.
DataProtectionRedactionResult result_with(std::string text, std::vector<DataProtectionSpan> spans) {
    return {std::move(text), !spans.empty(), std::move(spans), {"model-id", "q4f16"}};
}

// The page reads the written text as the value the record's JSON tree gives, ill-formed UTF-8
// replaced alike.
TEST(DataProtectionResultText, ReadsBackAsTheRecordsJson) {
    // JSON has no NaN or infinity. Such scores are written as null, which also lets the trees
    // compare equal, as a NaN never equals itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<DataProtectionRedactionResult> results{
        result_with("", {}),
        result_with("nothing private here", {}),
        result_with("call [redacted: private person]",
                    {{"private_person", 5, 15, 7.25F}, {"private_email", 16, 30, -0.1F}}),
        result_with("quotes \" back\\slash \n tab\t \x01 and é ☕",
                    {{"secret", 0, 6, 3.0F}, {"secret", 7, 9, 1e-7F}, {"secret", 9, 10, 1e30F}}),
        result_with("\xff\xfe [redacted: private person] \xc3", {{"private_person", 3, 8, 0.5F}}),
        result_with("not finite", {{"secret", 0, 3, nan}, {"secret", 4, 10, -inf}}),
        result_with("huge offsets", {{"private_url", std::numeric_limits<std::size_t>::max() - 1,
                                      std::numeric_limits<std::size_t>::max(), 2.0F}}),
    };
    for (const auto& result : results) {
        const std::string written = redaction_result_json_text(result);
        // Parsing both sides allows a different spelling of numbers or escapes, provided the
        // values read back equal.
        EXPECT_EQ(Json::parse(written), Json::parse(to_json_text(json::write(result)))) << written;
    }
}

TEST(DataProtectionResultText, KeepsTheRecordsKeyOrder) {
    const auto written = redaction_result_json_text(result_with("a", {{"secret", 0, 1, 2.5F}}));
    EXPECT_EQ(written, "{\"redacted_text\":\"a\",\"changed\":true,\"spans\":[{\"label\":\"secret\","
                       "\"start\":0,\"end\":1,\"score\":2.5}],\"model\":{\"id\":\"model-id\","
                       "\"variant\":\"q4f16\"}}");
}

} // namespace
} // namespace tarn::policies::data_protection
