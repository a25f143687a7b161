/*
 * Pins how a mount allowlist is cleaned up, read from JSON and replaced as a whole. A pushed list
 * is decoded by json::read, normalised against the managed root and then held by MountPolicyState.
 * The last test takes that path through the get and set commands of the registry. Most results are
 * compared as JSON text, so field order, list order and nulls count too.
 */
#include "policies/mount/allowlist.hpp"

#include <gtest/gtest.h>

#include "app/commands/table.hpp"
#include "policies/mount/state.hpp"
#include "support/command_harness.hpp"

namespace tarn::policies::mount {
namespace {

// Handled as text only: no test here creates this folder or looks it up on disk.
const std::filesystem::path kManagedRoot = "/home/u/.local/share/app/workspaces";

std::string text_of(const MountAllowlist& allowlist) {
    return to_json_text(json::write(allowlist));
}

TEST(MountAllowlist, StartsWithTheManagedRootAndTheDefaultPatterns) {
    EXPECT_EQ(
        text_of(initial_allowlist(kManagedRoot)),
        R"({"allowed_roots":[{"path":"/home/u/.local/share/app/workspaces","read_write":true,)"
        R"("description":"Managed agent workspaces"}],"blocked_patterns":[".ssh",".gnupg",)"
        R"(".aws",".env","credentials","private_key","id_rsa","id_ed25519"]})");
}

TEST(MountAllowlist, NormalisingTrimsAndDropsRepeatsKeepingTheFirst) {
    // " /data " trims to "/data" and comes first, so the later "/data" is dropped and cannot turn
    // read-only into read-write. "/data/" is different text and stays, its blank description
    // becoming null. Blank paths and patterns vanish. Patterns differing in case are both kept.
    MountAllowlist pushed{{{" /data ", false, "first"},
                           {"/data", true, "second"},
                           {"", true, std::nullopt},
                           {"   ", true, std::nullopt},
                           {"/data/", true, std::string("   ")},
                           {"/srv", true, std::string("  Served  ")}},
                          {" .ssh ", ".ssh", "", "  ", "Secrets", "secrets"}};
    // The managed root was not pushed, so it is appended after the pushed roots.
    EXPECT_EQ(text_of(normalize_allowlist(pushed, kManagedRoot)),
              R"({"allowed_roots":[)"
              R"({"path":"/data","read_write":false,"description":"first"},)"
              R"({"path":"/data/","read_write":true,"description":null},)"
              R"({"path":"/srv","read_write":true,"description":"Served"},)"
              R"({"path":"/home/u/.local/share/app/workspaces","read_write":true,)"
              R"("description":"Managed agent workspaces"}],)"
              R"("blocked_patterns":[".ssh","Secrets","secrets"]})");
}

TEST(MountAllowlist, TheManagedRootIsNotAddedTwice) {
    // The leading spaces are trimmed before the managed root is looked for, so this entry counts
    // as the managed root.
    MountAllowlist pushed{{{"  " + kManagedRoot.string(), false, std::nullopt}}, {}};
    const auto normalized = normalize_allowlist(pushed, kManagedRoot);
    ASSERT_EQ(normalized.allowed_roots.size(), 1u);
    // The pushed entry wins as it stands: its read-only flag is not raised to the read-write of
    // the default entry.
    EXPECT_FALSE(normalized.allowed_roots[0].read_write);

    // An empty push gets the managed root back but not the default patterns, so blocked patterns
    // can be cleared completely.
    const auto from_empty = normalize_allowlist(MountAllowlist{}, kManagedRoot);
    ASSERT_EQ(from_empty.allowed_roots.size(), 1u);
    EXPECT_EQ(from_empty.allowed_roots[0].path, kManagedRoot.string());
    EXPECT_TRUE(from_empty.blocked_patterns.empty());
}

TEST(MountAllowlist, ReadsTheInterfacesPushAndRefusesMalformedOnes) {
    // The first piece needs the j delimiter because its text contains a parenthesis followed by a
    // quote, which would end a plain raw string. The third root is an array, read by position as
    // path, read_write, description. The unknown key is ignored.
    auto read = json::read<MountAllowlist>(Json::parse(
        R"j({"allowed_roots":[{"path":"*","read_write":true,"description":"Allow all (default)"},)j"
        R"({"path":"/w","read_write":false}, ["/p", true, null]],)"
        R"("blocked_patterns":[".ssh"],"unknown":1})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->allowed_roots.size(), 3u);
    EXPECT_EQ(read->allowed_roots[0].description, "Allow all (default)");
    EXPECT_EQ(read->allowed_roots[1].description, std::nullopt);
    EXPECT_EQ(read->allowed_roots[2].path, "/p");

    // Each text is valid JSON, so the refusal comes from json::read. Both lists are required, as
    // is a boolean read_write in each root; only the description may be left out. Camel-case keys
    // do not stand in for the expected ones.
    for (const char* malformed : {
             R"({"allowed_roots":[]})",
             R"({"blocked_patterns":[]})",
             R"({"allowed_roots":[{"path":"/w"}],"blocked_patterns":[]})",
             R"({"allowed_roots":[{"path":"/w","read_write":"yes"}],"blocked_patterns":[]})",
             R"({"allowed_roots":{},"blocked_patterns":[]})",
             R"({"allowed_roots":[],"blocked_patterns":[1]})",
             R"({"allowedRoots":[],"blockedPatterns":[]})",
         }) {
        EXPECT_FALSE(json::read<MountAllowlist>(Json::parse(malformed)).has_value()) << malformed;
    }
}

TEST(MountPolicyState, ReplacesTheWholeAllowlistNormalised) {
    MountPolicyState state(kManagedRoot);
    EXPECT_EQ(text_of(state.current_allowlist()), text_of(initial_allowlist(kManagedRoot)));
    // Nothing of the earlier list is merged in: the default patterns are gone and ".aws" alone
    // remains. The managed root is still added, even though "*" is already there.
    state.replace_allowlist({{{" * ", true, std::string("Allow all (default)")}}, {" .aws "}});
    const auto current = state.current_allowlist();
    ASSERT_EQ(current.allowed_roots.size(), 2u);
    EXPECT_EQ(current.allowed_roots[0].path, "*");
    EXPECT_EQ(current.allowed_roots[1].path, kManagedRoot.string());
    EXPECT_EQ(current.blocked_patterns, std::vector<std::string>{".aws"});
}

TEST(MountAllowlistCommands, SetThenGetThroughTheRegistry) {
    tarn::testing::CommandHarness harness;
    // The state is handed to the app before the first call, and the get and set commands then work
    // on it.
    harness.app().manage(std::make_shared<MountPolicyState>(kManagedRoot));
    const auto registry = app::commands::build_command_registry();

    auto before = harness.call(registry, "get_mount_allowlist");
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(to_json_text(before.value), text_of(initial_allowlist(kManagedRoot)));

    auto set = harness.call(
        registry, "set_mount_allowlist",
        Json::parse(R"({"allowlist":{"allowed_roots":[{"path":" /data ","read_write":true}],)"
                    R"("blocked_patterns":["tokens",""]}})"));
    ASSERT_TRUE(set.ok) << set.value;
    // The set command answers null, so the normalised list has to be fetched with a separate get.
    EXPECT_TRUE(set.value.is_null());

    auto after = harness.call(registry, "get_mount_allowlist");
    EXPECT_EQ(to_json_text(after.value),
              R"({"allowed_roots":[{"path":"/data","read_write":true,"description":null},)"
              R"({"path":"/home/u/.local/share/app/workspaces","read_write":true,)"
              R"("description":"Managed agent workspaces"}],"blocked_patterns":["tokens"]})");

    // A malformed push is rejected by argument decoding and changes nothing.
    auto bad = harness.call(registry, "set_mount_allowlist",
                            Json::parse(R"({"allowlist":{"allowed_roots":[{"path":"/x"}]}})"));
    ASSERT_FALSE(bad.ok);
    // Only the prefix naming the argument and the command is pinned; the decoder's own wording
    // after it may change.
    EXPECT_TRUE(bad.value.get<std::string>().starts_with(
        "invalid args `allowlist` for command `set_mount_allowlist`: "))
        << bad.value;
    EXPECT_EQ(harness.call(registry, "get_mount_allowlist").value, after.value);
}

}  // namespace
}  // namespace tarn::policies::mount
