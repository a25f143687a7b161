/*
 * Checks both sides of approving an action from a chat: recognising a typed command, and wording
 * the question that tells people what to type. The question is compared as one complete text,
 * built from a base request with small changes, so line order and omitted lines count too. The
 * Discord wording is checked on the reply lines alone.
 */
#include "channels/approval.hpp"

#include <gtest/gtest.h>

#include "channels/bridge/prompt.hpp"

namespace tarn::channels {
namespace {

// Surrounding whitespace and letter case don't matter, and any whitespace may separate the command
// from its code. The code must be exactly four ASCII letters or digits: "ab-1" has the length but
// not the characters. Nothing may precede the command or follow the code.
TEST(ApprovalCommand, AcceptsTheThreeCommandsWithAnOptionalFourCharacterCode) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"/approve", true},
        {"  /APPROVE  ", true},
        {"/Approve-All ab12", true},
        {"/deny 1a2b", true},
        {"/deny\n\tZZ99", true},
        {"/approve abc", false},
        {"/approve abcde", false},
        {"/approve ab12 now", false},
        {"/approve ab-1", false},
        {"/approve \xC3\xA9\xC3\xA9", false}, // four bytes, two accented letters
        {"/approved", false},
        {"please /approve", false},
        {"", false},
        {" \u2003 ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looks_like_approval_command(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Base for the table below. The title appears lowercased inside the sentence, and the description
// appears in none of the expected texts.
ChannelApprovalRequest shell_request() {
    ChannelApprovalRequest request;
    request.title = "Run Shell Command";
    request.description = "The agent wants to run a command.";
    request.detail = "rm -rf build";
    request.requester_id = "77";
    request.code = "ab12";
    // While false, the suggested replies carry the code, as in `/approve ab12`. When true they are
    // bare and the code moves to a line of its own.
    request.allow_bare_command = false;
    request.platform = "telegram";
    return request;
}

TEST(ApprovalText, WordsTheQuestionForEachCase) {
    // Builds a fresh request per row, so changes don't leak between rows. The callback must take
    // its argument by reference, or its edits would be lost.
    const auto with = [](auto change) {
        ChannelApprovalRequest request = shell_request();
        change(request);
        return request;
    };
    const struct {
        const char* name;
        ChannelApprovalRequest request;
        const char* expected;
    } cases[] = {
        {"code and detail", shell_request(),
         "Needs approval to run shell command.\n"
         "`rm -rf build`\n"
         "Reply `/approve ab12` or `/deny ab12`.\n"
         "Use `/approve-all` to allow the rest of this session."},
        {"blank detail", with([](auto& r) { r.detail = "   "; }),
         "Needs approval to run shell command.\n"
         "Reply `/approve ab12` or `/deny ab12`.\n"
         "Use `/approve-all` to allow the rest of this session."},
        {"trigger word", with([](auto& r) { r.trigger_word = "  Pip "; }),
         "Needs approval to run shell command.\n"
         "`rm -rf build`\n"
         "Reply `Pip /approve ab12` or `Pip /deny ab12`.\n"
         "Use `Pip /approve-all` to allow the rest of this session."},
        {"bare commands", with([](auto& r) { r.allow_bare_command = true; }),
         "Needs approval to run shell command.\n"
         "`rm -rf build`\n"
         "Reply `/approve`, `/approve-all`, or `/deny`.\n"
         "Approval code: `ab12`."},
        {"bare commands with trigger word", with([](auto& r) {
             // Both settings combine: the trigger word goes before each of the three bare
             // commands, but not before the code.
             r.allow_bare_command = true;
             r.trigger_word = "Pip";
         }),
         "Needs approval to run shell command.\n"
         "`rm -rf build`\n"
         "Reply `Pip /approve`, `Pip /approve-all`, or `Pip /deny`.\n"
         "Approval code: `ab12`."},
        {"Discord with a capital D is not Discord", with([](auto& r) { r.platform = "Discord"; }),
         "Needs approval to run shell command.\n"
         "`rm -rf build`\n"
         "Reply `/approve ab12` or `/deny ab12`.\n"
         "Use `/approve-all` to allow the rest of this session."},
        {"blank trigger word", with([](auto& r) { r.trigger_word = " \t"; }),
         "Needs approval to run shell command.\n"
         "`rm -rf build`\n"
         "Reply `/approve ab12` or `/deny ab12`.\n"
         "Use `/approve-all` to allow the rest of this session."},
        {"non-Latin title lowered", with([](auto& r) {
             // Lowercasing has to go beyond ASCII, since "Ä" must become "ä".
             r.title = "ÄNDERN Datei";
             // An absent detail drops its line just as a blank one does.
             r.detail.reset();
         }),
         "Needs approval to ändern datei.\n"
         "Reply `/approve ab12` or `/deny ab12`.\n"
         "Use `/approve-all` to allow the rest of this session."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge::format_approval_request_text(c.request), c.expected) << c.name;
    }
}

// A null trigger word with the platform spelled exactly "discord" selects the mention wording; the
// flag then chooses between replies with the code and bare ones.
TEST(ApprovalText, DiscordWithoutTriggerWordAsksForAMention) {
    EXPECT_EQ(format_approval_reply_lines(std::nullopt, "discord", false, "ab12"),
              (std::vector<std::string>{
                  "Reply by mentioning the agent with `/approve ab12` or `/deny ab12`.",
                  "Use the agent mention with `/approve-all` to allow the rest of this session."}));
    EXPECT_EQ(format_approval_reply_lines(std::nullopt, "discord", true, "ab12"),
              (std::vector<std::string>{
                  "Reply by mentioning the agent with `/approve`, `/approve-all`, or `/deny`.",
                  "Approval code: `ab12`."}));
    // A trigger word wins over the mention.
    EXPECT_EQ(
        format_approval_reply_lines("Pip", "discord", true, "ab12"),
        (std::vector<std::string>{"Reply `Pip /approve`, `Pip /approve-all`, or `Pip /deny`.",
                                  "Approval code: `ab12`."}));
}

} // namespace
} // namespace tarn::channels
