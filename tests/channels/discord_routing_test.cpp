// The Discord channel's texts: message parts, approval button ids, approval messages and
// channel ids.
#include "channels/discord/routing.hpp"

#include <gtest/gtest.h>

#include "channels/discord/approval_message.hpp"

namespace tarn::channels::discord {
namespace {

using Parts = std::vector<std::string>;

TEST(DiscordRoutingTest, SplitKeepsDiscordsLimitAndCutsAtLineFeeds) {
    // A text of exactly the limit stays whole; one byte more spills into a second part.
    EXPECT_EQ(split_message(std::string(2000, 'a'), 2000), Parts{std::string(2000, 'a')});
    EXPECT_EQ(split_message(std::string(2001, 'a'), 2000), (Parts{std::string(2000, 'a'), "a"}));
    // The first ten bytes end at "G", and the last line feed among them is the third. The cut
    // drops that one and keeps the two before it. The remaining 13 letters have no line feed, so
    // they are cut hard at ten.
    EXPECT_EQ(split_message("abc\n\n\nDEFGHIJKLMNOP", 10), (Parts{"abc\n\n", "DEFGHIJKLM", "NOP"}));
    EXPECT_EQ(split_message("", 2000), Parts{""});
    const std::string euro = "\xE2\x82\xAC";
    // The limit counts bytes, but a cut never splits a character: byte 5 would fall inside the
    // second three-byte sign, so the first part ends after four bytes.
    EXPECT_EQ(split_message("a" + euro + euro, 5), (Parts{"a" + euro, euro}));
}

TEST(DiscordRoutingTest, CustomIdsAreBuiltAndReadBack) {
    EXPECT_EQ(build_approval_custom_id("approve_all", "ab12", "11"), "vesk:approve_all:ab12:11");
    auto click = read_approval_custom_id("vesk:deny:ab12:11");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->action, "deny");
    EXPECT_EQ(click->code, "ab12");
    EXPECT_EQ(click->requester_id, "11");
    // Empty fields are accepted as long as their colons are there, so a successful read does not
    // promise a code or a requester.
    auto empty_parts = read_approval_custom_id("vesk:approve::");
    ASSERT_TRUE(empty_parts);
    EXPECT_EQ(empty_parts->code, "");
    // Refused are a field too many, a field too few, another prefix, a capital in the action, a
    // hyphen in place of the underscore, and no text.
    for (const char* refused : {"vesk:approve:a:b:c", "vesk:approve:ab12", "tarn:approve:ab12:11",
                                "vesk:Approve:ab12:11", "vesk:approve-all:ab12:11", ""}) {
        EXPECT_FALSE(read_approval_custom_id(refused)) << refused;
    }
}

TEST(DiscordRoutingTest, ChannelIdsWithAndWithoutThePrefix) {
    EXPECT_EQ(read_channel_id("discord:123"), 123U);
    EXPECT_EQ(read_channel_id("123"), 123U);
    EXPECT_EQ(read_channel_id("+123"), 123U);
    // This is the largest 64-bit value; the list below refuses the number one above it instead of
    // letting it wrap to 0.
    EXPECT_EQ(read_channel_id("discord:18446744073709551615"), 18446744073709551615ULL);
    for (const char* refused : {"discord:", "discord:abc", "+", "-1", "12a", "0", "discord:0",
                                "18446744073709551616", "", " 1", "++1"}) {
        EXPECT_FALSE(read_channel_id(refused)) << refused;
    }
}

TEST(DiscordRoutingTest, UserMentionsAreRemovedAndTheirSpacesStay) {
    EXPECT_EQ(remove_user_mentions("<@5000> hello"), "hello");
    EXPECT_EQ(remove_user_mentions("<@!5000> hello"), "hello");
    // Only the mention goes, so the spaces on both sides of it meet; spaces left at the ends of
    // the text are trimmed, as in the cases above.
    EXPECT_EQ(remove_user_mentions("a <@5> b"), "a  b");
    EXPECT_EQ(remove_user_mentions("<@&99> roles stay"), "<@&99> roles stay");
    EXPECT_EQ(remove_user_mentions("<@5000> <@!1>"), "");
    EXPECT_EQ(remove_user_mentions("<@> <@x>"), "<@> <@x>");
}

ChannelApprovalRequest request_with(std::optional<std::string> detail) {
    ChannelApprovalRequest request;
    request.title = "Run A Command";
    // No expected text below contains this, which shows that the description is left out.
    request.description = "not shown";
    request.detail = std::move(detail);
    request.requester_id = "11";
    request.code = "ab12";
    request.platform = "discord";
    return request;
}

TEST(DiscordRoutingTest, TheApprovalMessageHasTwoOrThreeLines) {
    EXPECT_EQ(approval_text(request_with("ls -la")),
              "**Needs approval to run a command.**\n`ls -la`\n"
              "Reply by mentioning the agent with `/approve ab12` or `/deny ab12`. "
              "Use the agent mention with `/approve-all` to allow the rest of this session.");
    // A blank detail counts as none: its whole line goes, rather than leaving empty backticks.
    for (const auto& detail : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
        EXPECT_EQ(approval_text(request_with(detail)),
                  "**Needs approval to run a command.**\n"
                  "Reply by mentioning the agent with `/approve ab12` or `/deny ab12`. "
                  "Use the agent mention with `/approve-all` to allow the rest of this session.");
    }
}

TEST(DiscordRoutingTest, TheApprovalButtonsCarryTheRequestsCodeAndRequester) {
    const auto buttons = approval_buttons(request_with(std::nullopt));
    // Stops the test here on a wrong count, since the indexing below would read past the end.
    ASSERT_EQ(buttons.size(), 3U);
    EXPECT_EQ(buttons[0].custom_id, "vesk:approve:ab12:11");
    EXPECT_EQ(buttons[0].label, "Approve");
    EXPECT_EQ(buttons[0].style, platform::discord::ButtonStyle::Success);
    // The id spells the action with an underscore, unlike the typed `/approve-all`, because the id
    // reader refuses a hyphen.
    EXPECT_EQ(buttons[1].custom_id, "vesk:approve_all:ab12:11");
    EXPECT_EQ(buttons[1].label, "Approve All");
    EXPECT_EQ(buttons[1].style, platform::discord::ButtonStyle::Primary);
    EXPECT_EQ(buttons[2].custom_id, "vesk:deny:ab12:11");
    EXPECT_EQ(buttons[2].label, "Deny");
    EXPECT_EQ(buttons[2].style, platform::discord::ButtonStyle::Danger);
}

} // namespace
} // namespace tarn::channels::discord
