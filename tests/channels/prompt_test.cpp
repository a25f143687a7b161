/*
 * Checks how raw message text becomes the prompt an agent is run with, or no prompt at all. One
 * test covers collapse_whitespace() alone. The others call prepare_prompt_for_run(), which takes
 * the platform, the text, an optional trigger word, whether the bot was mentioned and whether the
 * chat is in a conversation. An empty optional from it means that the message starts nothing.
 */
#include "channels/bridge/prompt.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarn::channels::bridge {
namespace {

TEST(CollapseWhitespace, JoinsTheWordsWithSingleSpaces) {
    // No-break spaces and the em space count as whitespace here just like line feeds and tabs, and
    // text made only of them collapses to an empty string.
    EXPECT_EQ(collapse_whitespace("  one \n\t two\u00A0\u00A0three  "), "one two three");
    EXPECT_EQ(collapse_whitespace(" \n\t\u2003"), "");
    EXPECT_EQ(collapse_whitespace("\u05E9\u05DC\u05D5\u05DD   \U0001F44B"),
              "\u05E9\u05DC\u05D5\u05DD \U0001F44B");
}

// A trigger word that is present is cut out once and the rest is collapsed: "bot bot go" becomes "
// bot go", then "bot go". Without a trigger word the spaces survive, as in "  hello  ". A
// conversation stands in for a missing trigger word or mention, but does not rescue a message that
// is empty once its trigger is gone.
TEST(PreparePrompt, FollowsTriggerWordMentionAndConversation) {
    using Trigger = std::optional<std::string>;
    const struct {
        const char* name;
        const char* platform;
        const char* prompt;
        Trigger trigger;
        bool mentioned;
        bool context;
        std::optional<std::string> expected;
    } cases[] = {
        {"trigger removed, comma stays", "telegram", "hey pip, list files", "Pip", false, false,
         "hey , list files"},
        {"trigger inside a word", "telegram", "robots are fun", "bot", false, false, "ros are fun"},
        {"only the first occurrence goes", "telegram", "bot bot go", "bot", false, false, "bot go"},
        {"nothing left", "telegram", "bot", "bot", false, true, std::nullopt},
        {"no trigger, no conversation", "telegram", "list files", "bot", false, false,
         std::nullopt},
        {"no trigger, in a conversation", "telegram", "  list files  ", "bot", false, true,
         "list files"},
        {"blank trigger counts as none", "telegram", "  hello  ", "   ", false, false, "  hello  "},
        {"telegram keeps the spaces", "telegram", "  hello  ", std::nullopt, false, false,
         "  hello  "},
        {"blank prompt", "telegram", " \n ", std::nullopt, false, false, std::nullopt},
        {"discord without mention", "discord", "hello", std::nullopt, false, false, std::nullopt},
        {"discord with mention", "discord", " hello ", std::nullopt, true, false, " hello "},
        {"discord continuing a conversation", "discord", "hello", std::nullopt, false, true,
         "hello"},
        {"discord with a trigger word ignores the mention", "discord", "hello", "pip", true, false,
         std::nullopt},
        {"trigger folds non-ASCII case", "telegram", "ÄRGER hilf mir", "ärger", false, false,
         "hilf mir"},
        {"RTL trigger", "telegram",
         "\u05E9\u05DC\u05D5\u05DD \u05DE\u05D4 \u05E0\u05E9\u05DE\u05E2",
         "\u05E9\u05DC\u05D5\u05DD", false, false, "\u05DE\u05D4 \u05E0\u05E9\u05DE\u05E2"},
        {"emoji trigger", "telegram", "\U0001F916 status please", "\U0001F916", false, false,
         "status please"},
        {"regex characters are literal", "telegram", "a.b (x+) c", "(x+)", false, false, "a.b c"},
        {"approval command collapsed", "telegram", "  /approve   ab12 ", std::nullopt, false, false,
         "/approve ab12"},
    };
    for (const auto& c : cases) {
        // The case name is streamed because the cases share this one assertion.
        EXPECT_EQ(prepare_prompt_for_run(c.platform, c.prompt, c.trigger, c.mentioned, c.context),
                  c.expected)
            << c.name;
    }
}

TEST(PreparePrompt, ATriggerWordTooLongToSearchForPromptsNothing) {
    // The prompt does contain this one-mebibyte trigger, so a plain search would find it and leave
    // "hello". Expecting nothing pins that such a trigger is neither matched nor treated as
    // absent.
    const std::string huge(1024 * 1024, 'x');
    // Not even a conversation in the chat takes the message then.
    EXPECT_FALSE(
        prepare_prompt_for_run("telegram", "hello " + huge, huge, false, true).has_value());
}

} // namespace
} // namespace tarn::channels::bridge
