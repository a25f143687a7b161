/*
 * Exercises saving, loading and deleting secrets, with each operation run to its end on the
 * fixture's runtime before the next begins. The area selects the keychain service and the name
 * selects the entry within it, so the pair identifies a secret. Some checks read the keychain
 * entry directly, past the operations under test. An absent secret is a successful load without a
 * value, which is not the same as an error.
 */
#include "secrets/secret_operations.hpp"

#include "app/commands/table.hpp"
#include "platform/keychain/keychain.hpp"
#include "secrets/interface_secrets.hpp"
#include "support/secret_service.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarn::secrets {
namespace {

using platform::keychain::Entry;
using platform::runtime::Runtime;
using Loaded = Result<std::optional<std::string>>;

class SecretOperationsTest : public tarn::testing::SecretServiceTest {
protected:
    Runtime runtime_{2, 2};
};

TEST_F(SecretOperationsTest, EveryAreaSavesLoadsAndDeletesUnderItsOwnService) {
    for (const auto area : secrets::kSecretAreas) {
        SCOPED_TRACE(area);
        const std::string name = "entry-1";
        const std::string secret = "sk-" + std::string(area);

        ASSERT_TRUE(runtime_.block_on(secret_save(runtime_, std::string(area), name, secret)));
        EXPECT_EQ(runtime_.block_on(secret_load(runtime_, std::string(area), name)),
                  Loaded(secret));
        // Reading the entry directly shows where the secret went; for the area web the service is
        // com.vesk.tarn.web. A save and a load that shared a wrong service name would still agree
        // with each other.
        const auto raw = Entry::open("com.vesk.tarn." + std::string(area), name);
        EXPECT_EQ(raw->get_password(), Loaded(secret));

        ASSERT_TRUE(runtime_.block_on(secret_delete(runtime_, std::string(area), name)));
        EXPECT_EQ(runtime_.block_on(secret_load(runtime_, std::string(area), name)), Loaded());
        // The handle opened before the delete sees the change too, so the entry itself is gone.
        EXPECT_EQ(raw->get_password(), Loaded());
    }
}

TEST_F(SecretOperationsTest, AbsentSecretsLoadAsNoneAndDeleteWithoutError) {
    EXPECT_EQ(runtime_.block_on(secret_load(runtime_, "web", "jina_api_key")), Loaded());
    EXPECT_TRUE(runtime_.block_on(secret_delete(runtime_, "web", "jina_api_key")));
}

TEST_F(SecretOperationsTest, SavingAgainReplacesTheSecretOfThatNameOnly) {
    ASSERT_TRUE(runtime_.block_on(secret_save(runtime_, "channels", "conn-a", "token-a")));
    ASSERT_TRUE(runtime_.block_on(secret_save(runtime_, "channels", "conn-b", "token-b")));
    // This has the same name as the first entry but another area, so the later save to channels
    // must leave it alone.
    ASSERT_TRUE(runtime_.block_on(secret_save(runtime_, "remote", "conn-a", "remote-a")));
    ASSERT_TRUE(runtime_.block_on(secret_save(runtime_, "channels", "conn-a", "token-a2")));

    EXPECT_EQ(runtime_.block_on(secret_load(runtime_, "channels", "conn-a")), Loaded("token-a2"));
    EXPECT_EQ(runtime_.block_on(secret_load(runtime_, "channels", "conn-b")), Loaded("token-b"));
    EXPECT_EQ(runtime_.block_on(secret_load(runtime_, "remote", "conn-a")), Loaded("remote-a"));
    // The first pair is spelled out so that the list's element type can be deduced; the braces
    // after it convert to that type.
    for (const auto& [area, name] :
         {std::pair{"channels", "conn-a"}, {"channels", "conn-b"}, {"remote", "conn-a"}}) {
        ASSERT_TRUE(runtime_.block_on(secret_delete(runtime_, area, name)));
    }
}

TEST_F(SecretOperationsTest, UnknownAreasAreRefusedAndNothingIsStored) {
    // "sync" would reach the sync login entry; areas are matched exactly.
    for (const std::string area : {"sync", "", "Providers", "providers ", "web.other"}) {
        SCOPED_TRACE(area);
        // The area is quoted exactly as given, so the trailing space of "providers " stays in the
        // message.
        const std::string refusal = "Unknown secret area: " + area;
        EXPECT_EQ(runtime_.block_on(secret_save(runtime_, area, "auth_state", "x")),
                  Status(fail(refusal)));
        EXPECT_EQ(runtime_.block_on(secret_load(runtime_, area, "auth_state")).error(), refusal);
        EXPECT_EQ(runtime_.block_on(secret_delete(runtime_, area, "auth_state")),
                  Status(fail(refusal)));
    }
    // The loop tried to save under sync with this very name, so an empty entry here shows that the
    // refusal came before a write.
    EXPECT_EQ(Entry::open("com.vesk.tarn.sync", "auth_state")->get_password(), Loaded());
}

TEST_F(SecretOperationsTest, BlankNamesAreRefused) {
    for (const std::string name : {"", " ", "\t\n"}) {
        // The area is a known one, so the refusal can only come from the name. Tabs and line feeds
        // count as blank, just as spaces do.
        EXPECT_EQ(runtime_.block_on(secret_save(runtime_, "providers", name, "x")),
                  Status(fail("Secret name is required.")));
        EXPECT_EQ(runtime_.block_on(secret_load(runtime_, "providers", name)).error(),
                  "Secret name is required.");
        EXPECT_EQ(runtime_.block_on(secret_delete(runtime_, "providers", name)),
                  Status(fail("Secret name is required.")));
    }
}

TEST_F(SecretOperationsTest, AnEmptySecretIsStoredAsEmptyText) {
    ASSERT_TRUE(runtime_.block_on(secret_save(runtime_, "providers", "openai", "")));
    // Loaded("") holds an empty string and Loaded() holds none, so saving empty text must not act
    // as a delete.
    EXPECT_EQ(runtime_.block_on(secret_load(runtime_, "providers", "openai")), Loaded(""));
    ASSERT_TRUE(runtime_.block_on(secret_delete(runtime_, "providers", "openai")));
}

TEST(SecretCommandTable, RegistersTheThreeCommands) {
    const auto registry = app::commands::build_command_registry();
    for (const char* name : {"secret_save", "secret_load", "secret_delete"}) {
        EXPECT_TRUE(registry.contains(name)) << name;
    }
}

} // namespace
} // namespace tarn::secrets
