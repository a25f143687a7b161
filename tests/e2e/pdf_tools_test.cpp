/*
 * Runs the PDF tool through a whole chat turn: a scripted model looks the tool up, calls it on a
 * two-page file and then replies in text. One page holds real text and the other is a scan turned
 * by 180 degrees. The test then checks the recorded tool result, its metadata and the request that
 * carried the text back to the model.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"
#include "support/pdf_fixtures.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

class PdfTools : public ChatAppTest {};

TEST_F(PdfTools, AModelReadsATypedPageAndAnUpsideDownScanOfAPdfInTheChat) {
    // The replies are used in order, one for each request the turn makes. The workspace path comes
    // from this call, so the PDF can be written only afterwards, but before the prompt is sent.
    const fs::path workspace = open_tool_conversation(
        chat(), provider(),
        {
            tool_step({tool_call("call_load", "search_tools",
                                 {{"query", "pdf parse document"}, {"limit", 5}})}),
            tool_step({tool_call("call_pdf", "pdf_parse", {{"path", "manual.pdf"}})}),
            text_reply("The manual explains recording."),
        });
    testing::write_pdf(workspace / "manual.pdf",
                       {testing::text_page({"Quick start guide for the recorder."}),
                        testing::scan_page(testing::manual_page_lines(), 180)});

    chat().send("What does manual.pdf say?");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('The manual explains recording.')");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    // The search and the parse are the two calls, as the closing text adds none. The size is
    // asserted because calls[1] is read next.
    ASSERT_EQ(calls.size(), 2U) << calls;
    EXPECT_EQ(calls[1]["name"], "pdf_parse");
    EXPECT_EQ(calls[1]["status"], "completed") << calls[1];
    const std::string result = calls[1]["result"];
    EXPECT_TRUE(result.starts_with(
        "\n--- Page 1 ---\nQuick start guide for the recorder.\n\n\n--- Page 2 ---\n"))
        << result;
    // Recognised text may contain misread words, so the scan is scored against the drawn lines
    // instead of compared exactly. The substr drops the typed page, which would otherwise count in
    // the score.
    EXPECT_GE(testing::word_accuracy(testing::joined_lines(testing::manual_page_lines()),
                                     result.substr(result.find("Page 2"))),
              0.9)
        << result;
    const Json& metadata = calls[1]["metadata"]["pdfParse"];
    EXPECT_EQ(metadata["page_count"], 2) << calls[1];
    EXPECT_EQ(metadata["ocr_enabled"], true);
    // The model passed the bare name manual.pdf; the metadata holds the path resolved against the
    // workspace.
    EXPECT_EQ(metadata["path"], (workspace / "manual.pdf").string());

    // The model was handed the document's text with the tool's answer.
    const std::vector<std::string> bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies.back().find("Quick start guide for the recorder."), std::string::npos);
    // This word occurs in neither the typed page nor the prompt, so it stands for the text
    // recognised on the scan.
    EXPECT_NE(bodies.back().find("tempo"), std::string::npos);
}

} // namespace
} // namespace tarn::e2e
