#include "policies/senders/sender_groups.hpp"

#include <gtest/gtest.h>

#include "policies/senders/commands.hpp"
#include "policies/senders/setup.hpp"
#include "policies/senders/state.hpp"
#include "support/command_harness.hpp"

namespace tarn::policies::senders {
namespace {

constexpr const char* kAnyone =
    R"({"id":"anyone","name":"Anyone","sender_identities":[],"builtin":true})";

std::string listed(const SenderPolicyState& state) {
    return to_json_text(json::write(state.list_groups()));
}

std::vector<SenderGroupPolicy> groups_from(const char* text) {
    auto groups = json::read<std::vector<SenderGroupPolicy>>(Json::parse(text));
    EXPECT_TRUE(groups) << groups.error();
    return *groups;
}

TEST(SenderGroups, AFreshStateListsOnlyTheBuiltInGroup) {
    SenderPolicyState state;
    EXPECT_EQ(listed(state), std::string("[") + kAnyone + "]");
    state.replace_groups({});
    EXPECT_EQ(listed(state), std::string("[") + kAnyone + "]");
}

TEST(SenderGroups, PushedGroupsAreNormalised) {
    SenderPolicyState state;
    state.replace_groups(groups_from(
        R"([{"id":"  Team ","name":"   ","sender_identities":[" telegram:1:2 ","telegram:1:2",""]},)"
        R"({"id":"  ","name":"blank id"},)"
        R"({"id":"Family Chat","name":"first"},{"id":"family chat","name":" Family "},)"
        R"({"id":"vip","name":"VIP","sender_identities":["x:y:z"],"builtin":true},)"
        R"({"id":"Anyone","sender_ids":["telegram:1:2"]}])"));
    EXPECT_EQ(listed(state),
              std::string("[") + kAnyone +
                  R"(,{"id":"vip","name":"Anyone","sender_identities":[],"builtin":true},)"
                  R"({"id":"family chat","name":"Family","sender_identities":[],"builtin":false},)"
                  R"({"id":"team","name":null,"sender_identities":["telegram:1:2"],)"
                  R"("builtin":false}])");
}

TEST(SenderGroups, ListingSortsByLabelByteByByte) {
    SenderPolicyState state;
    state.replace_groups(groups_from(
        R"([{"id":"c","name":"beta"},{"id":"b","name":"alpha"},{"id":"a","name":"Alpha"},)"
        R"({"id":"aardvark"}])"));
    std::vector<std::string> ids;
    for (const auto& group : state.list_groups()) {
        ids.push_back(group.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"anyone", "a", "aardvark", "b", "c"}));
}

TEST(SenderGroups, ReadingKnowsTheSecondKeyOfTheIdentities) {
    auto group = json::read<SenderGroupPolicy>(Json::parse(R"({"id":"a","sender_ids":["p:c:s"]})"));
    ASSERT_TRUE(group) << group.error();
    EXPECT_EQ(group->sender_identities, std::vector<std::string>{"p:c:s"});
    EXPECT_FALSE(json::read<SenderGroupPolicy>(Json::parse(R"({"name":"no id"})")));
    EXPECT_FALSE(json::read<SenderGroupPolicy>(Json::parse(R"({"id":7})")));
    EXPECT_FALSE(json::read<SenderGroupPolicy>(
        Json::parse(R"({"id":"a","sender_ids":[],"sender_identities":[]})")));
}

TEST(SenderGroups, ScopedIdentitiesLowerCaseThePlatformOnly) {
    EXPECT_EQ(scoped_sender_identity(" WhatsApp ", " Chat-A ", " +49 Sender "),
              "whatsapp:Chat-A:+49 Sender");
    EXPECT_EQ(scoped_sender_identity("telegram", "  ", "1"), std::nullopt);
    EXPECT_EQ(scoped_sender_identity("", "c", "1"), std::nullopt);
}

struct SenderCase {
    std::vector<std::string> group_ids;
    std::string platform;
    std::string sender;
    bool admitted;
};

TEST(SenderGroups, EvaluatingSendersFollowsTheBinding) {
    SenderPolicyState state;
    state.replace_groups(groups_from(
        R"([{"id":"team","sender_identities":["telegram:chat:alice","Telegram:chat:bob"]},)"
        R"({"id":"vip","builtin":true}])"));
    const std::vector<SenderCase> cases = {
        {{}, "telegram", "  ", false},
        {{"anyone"}, "telegram", "", false},
        {{}, "telegram", "mallory", false},
        {{" ", ""}, "telegram", "mallory", false},
        {{" ANYONE"}, "telegram", "mallory", true},
        {{"team"}, "telegram", "mallory", false},
        {{"team"}, "TELEGRAM", "alice", true},
        {{" Team "}, "telegram", " alice ", true},
        {{"team"}, "telegram", "bob", false},
        {{"vip"}, "telegram", "alice", false},
        {{"nobody", "missing"}, "telegram", "alice", false},
        {{"missing", "team"}, "telegram", "alice", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(state.evaluate_sender(c.group_ids, c.platform, "chat", c.sender), c.admitted)
            << c.platform << ":" << c.sender << " in " << c.group_ids.size() << " groups";
    }
}

TEST(SenderGroups, TheCommandsReadAndReplaceTheGroups) {
    tarn::testing::CommandHarness harness;
    register_sender_policy(harness.app());
    auto first = harness.call("get_sender_group_policy");
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(to_json_text(first.value), std::string("[") + kAnyone + "]");

    auto set = harness.call(
        "set_sender_group_policy",
        {{"groups",
          Json::parse(R"([{"id":"Team","name":"Team","sender_identities":["a:b:c"]}])")}});
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_TRUE(set.value.is_null());

    auto malformed = harness.call("set_sender_group_policy", {{"groups", {{{"name", "x"}}}}});
    ASSERT_FALSE(malformed.ok);
    EXPECT_NE(malformed.value.get<std::string>().find("missing field `id`"), std::string::npos)
        << malformed.value;
    EXPECT_FALSE(harness.call("set_sender_group_policy").ok);

    auto after = harness.call("get_sender_group_policy");
    EXPECT_EQ(to_json_text(after.value),
              std::string("[") + kAnyone +
                  R"(,{"id":"team","name":"Team","sender_identities":["a:b:c"],"builtin":false}])");
}

} // namespace
} // namespace tarn::policies::senders
