/*
 * Exercises loading, saving and deleting an extension's secrets against a keychain service
 * supplied by the base fixture. The fixture's wrappers run each asynchronous operation to
 * completion on its own runtime, while a separate helper reads the raw keychain entry, so tests
 * can compare what an operation reports with what is really stored. The last test goes through the
 * registered commands instead.
 */
#include "skills/extension_trust/secret_operations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/keychain/keychain.hpp"
#include "support/command_harness.hpp"
#include "support/secret_service.hpp"

namespace tarn::skills::extension_trust {
namespace {

using platform::keychain::Entry;
using platform::runtime::Runtime;
using Stored = Result<std::optional<std::string>>;

class ExtensionSecrets : public tarn::testing::SecretServiceTest {
protected:
    Result<SecretMap> load(std::string id) {
        // block_on waits for the operation, so its effect on the keychain is complete when the
        // wrapper returns.
        return runtime_.block_on(extension_load_secrets(runtime_, std::move(id)));
    }
    Status save(std::string id, SecretMap secrets) {
        return runtime_.block_on(
            extension_save_secrets(runtime_, std::move(id), std::move(secrets)));
    }
    Status remove(std::string id) {
        return runtime_.block_on(extension_delete_secrets(runtime_, std::move(id)));
    }
    // Bypasses the operations and reads the entry under the exact id, with no trimming. A default
    // Stored means the read succeeded and found no entry.
    static Stored stored(const std::string& id) {
        return Entry::open("com.vesk.tarn.extensions", id)->get_password();
    }

    Runtime runtime_{2, 2};
};

TEST_F(ExtensionSecrets, SaveReplacesTheWholeMapOfTheTrimmedId) {
    EXPECT_EQ(load("my.ext"), Result<SecretMap>(SecretMap{}));
    ASSERT_TRUE(save("my.ext", {{"apiKey", "sk-1"}}));
    // The padded id reaches the same entry, and apiKey disappears because maps are replaced, not
    // merged.
    ASSERT_TRUE(save("  my.ext\t", {{"token", "t-2"}, {"region", "eu"}}));
    EXPECT_EQ(load(" my.ext "), Result<SecretMap>(SecretMap{{"region", "eu"}, {"token", "t-2"}}));
    // The map is stored as compact JSON with sorted keys, whatever order it was given in.
    EXPECT_EQ(stored("my.ext"), Stored(R"({"region":"eu","token":"t-2"})"));

    // Saving an empty map removes the entry instead of storing {}.
    ASSERT_TRUE(save("my.ext", {}));
    EXPECT_EQ(stored("my.ext"), Stored());
    EXPECT_EQ(load("my.ext"), Result<SecretMap>(SecretMap{}));
    EXPECT_TRUE(remove("my.ext"));
    // Deleting an entry that is already gone still succeeds.
    EXPECT_TRUE(remove("my.ext"));
}

TEST_F(ExtensionSecrets, EachExtensionReachesOnlyItsOwnEntry) {
    ASSERT_TRUE(save("com.example.a", {{"apiKey", "secret-of-a"}}));
    EXPECT_EQ(load("com.example.b"), Result<SecretMap>(SecretMap{}));
    ASSERT_TRUE(save("com.example.b", {{"apiKey", "secret-of-b"}}));
    ASSERT_TRUE(remove("com.example.b"));
    EXPECT_EQ(load("com.example.a"), Result<SecretMap>(SecretMap{{"apiKey", "secret-of-a"}}));
    // Other areas of the keychain keep their own services.
    EXPECT_EQ(Entry::open("com.vesk.tarn.providers", "com.example.a")->get_password(), Stored());
    ASSERT_TRUE(remove("com.example.a"));
}

TEST_F(ExtensionSecrets, BlankIdsAreRefusedByEveryOperation) {
    for (const std::string id : {"", "   ", "\t\n"}) {
        EXPECT_EQ(load(id).error(), "Extension id is required.");
        EXPECT_EQ(save(id, {{"k", "v"}}), Status(fail("Extension id is required.")));
        // An empty map leads to a delete, and the id is checked on that route too.
        EXPECT_EQ(save(id, {}), Status(fail("Extension id is required.")));
        EXPECT_EQ(remove(id), Status(fail("Extension id is required.")));
    }
}

TEST_F(ExtensionSecrets, AStoredValueThatIsNoStringMapFailsTheLoadAndStaysUntilReplaced) {
    const auto entry = Entry::open("com.vesk.tarn.extensions", "broken.ext");
    // The three texts fail in different ways: not an object, a value that is not a string, and not
    // JSON at all.
    for (const std::string text : {R"(["a"])", R"({"port":8080})", "not json"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(entry->set_password(text));
        const auto loaded = load("broken.ext");
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().starts_with("Failed to parse stored extension secrets: "))
            << loaded.error();
        // A failed load leaves the stored text untouched.
        EXPECT_EQ(stored("broken.ext"), Stored(text));
    }
    // Saving and deleting both work over unreadable content, so a broken entry can be replaced or
    // removed.
    ASSERT_TRUE(save("broken.ext", {{"k", "v"}}));
    EXPECT_EQ(load("broken.ext"), Result<SecretMap>(SecretMap{{"k", "v"}}));
    ASSERT_TRUE(entry->set_password("[]"));
    EXPECT_TRUE(remove("broken.ext"));
    EXPECT_EQ(stored("broken.ext"), Stored());
}

TEST_F(ExtensionSecrets, TheCommandsAreRegisteredAndReadTheirArgumentsStrictly) {
    tarn::testing::CommandHarness harness;
    const auto saved = harness.call("extension_save_secrets",
                                    {{"extensionId", "cmd.ext"}, {"secrets", {{"apiKey", "sk"}}}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    // A successful save answers with null.
    EXPECT_EQ(saved.value, Json(nullptr));
    const auto loaded = harness.call("extension_load_secrets", {{"extensionId", "cmd.ext"}});
    EXPECT_EQ(loaded.value, Json({{"apiKey", "sk"}}));

    // A value that is no string is refused before the keychain is reached.
    const auto refused = harness.call("extension_save_secrets",
                                      {{"extensionId", "cmd.ext"}, {"secrets", {{"apiKey", 7}}}});
    EXPECT_FALSE(refused.ok);
    // The earlier secret survives the refused call.
    EXPECT_EQ(stored("cmd.ext"), Stored(R"({"apiKey":"sk"})"));

    const auto blank = harness.call("extension_delete_secrets", {{"extensionId", " "}});
    EXPECT_FALSE(blank.ok);
    // A failed command gives the bare message as its value.
    EXPECT_EQ(blank.value, Json("Extension id is required."));
    EXPECT_TRUE(harness.call("extension_delete_secrets", {{"extensionId", "cmd.ext"}}).ok);
    EXPECT_EQ(stored("cmd.ext"), Stored());

    const auto verdict =
        harness.call("extension_verify_package_trust",
                     {{"request",
                       {{"manifest", {{"id", "com.example.tools"}, {"version", "1.0.0"}}},
                        {"files", Json::array()}}}});
    // Comparing the dumped text also pins the member order: trust before errors, and level before
    // reason.
    EXPECT_EQ(verdict.value.dump(),
              R"({"trust":{"level":"local-unsigned","reason":"unsigned"},"errors":[]})");
}

} // namespace
} // namespace tarn::skills::extension_trust
