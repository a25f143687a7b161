/*
 * Stores, reads, replaces and deletes passwords through keychain entries, on top of the
 * SecretServiceTest fixture. An entry is opened by service and account name, and its calls answer
 * a result, so a password that is not there can be told from an error. The tests that store
 * something delete it again before they end.
 */
#include "platform/keychain/keychain.hpp"
#include "support/secret_service.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarn::platform::keychain {
namespace {

using tarn::testing::SecretServiceTest;
using Loaded = Result<std::optional<std::string>>;

// Moves the opened entry out of its result, so the caller owns it. Both names must be non-empty,
// as open refuses empty ones.
Entry open_entry(const std::string& service, const std::string& account) {
    auto entry = Entry::open(service, account);
    EXPECT_TRUE(entry.has_value()) << entry.error();
    return std::move(*entry);
}

TEST(KeychainEntryName, EmptyServiceOrAccountIsRefused) {
    EXPECT_EQ(Entry::open("", "account").error(), "the keychain service name is empty");
    EXPECT_EQ(Entry::open("service", "").error(), "the keychain account name is empty");
}

using KeychainEntryTest = SecretServiceTest;

TEST_F(KeychainEntryTest, StoresReplacesAndDeletesAPassword) {
    const Entry entry = open_entry("tarn.test.entry", "round-trip");

    ASSERT_TRUE(entry.set_password("first"));
    EXPECT_EQ(entry.get_password(), Loaded("first"));
    ASSERT_TRUE(entry.set_password("second"));
    EXPECT_EQ(entry.get_password(), Loaded("second"));

    // Comparing with true checks the answer itself, which says whether there was a password to
    // remove; the next test gets false from a deletion that also succeeds.
    EXPECT_EQ(entry.delete_password(), true);
    EXPECT_EQ(entry.get_password(), Loaded());
}

TEST_F(KeychainEntryTest, MissingEntryReadsAsNoneAndDeletesWithoutError) {
    const Entry entry = open_entry("tarn.test.entry", "never-stored");

    // Loaded() is a success that holds no password, which differs from an error.
    EXPECT_EQ(entry.get_password(), Loaded());
    EXPECT_EQ(entry.delete_password(), false);
}

TEST_F(KeychainEntryTest, KeepsEverySecretByteExactly) {
    const Entry entry = open_entry("tarn.test.entry", "bytes");
    // The explicit length 8 keeps the bytes after the NUL, where a plain literal would end at
    // `with`. The turns share one entry, so each secret replaces the one before it.
    for (const std::string& secret :
         {std::string(), std::string("with\0nul", 8), std::string("ünïcödé 🔑 \n\t end")}) {
        ASSERT_TRUE(entry.set_password(secret));
        EXPECT_EQ(entry.get_password(), Loaded(secret));
    }
    ASSERT_TRUE(entry.delete_password());
}

TEST_F(KeychainEntryTest, EntriesAreKeyedByServiceAndAccountTogether) {
    const Entry first = open_entry("tarn.test.a", "shared");
    const Entry other_service = open_entry("tarn.test.b", "shared");
    const Entry other_account = open_entry("tarn.test.a", "other");

    ASSERT_TRUE(first.set_password("a/shared"));
    ASSERT_TRUE(other_service.set_password("b/shared"));
    // Nothing was stored under this name. An entry keyed by service alone would read `a/shared`
    // here.
    EXPECT_EQ(other_account.get_password(), Loaded());

    ASSERT_TRUE(other_service.delete_password());
    // The two entries share their account name, so this fails if deleting one reaches the other.
    EXPECT_EQ(first.get_password(), Loaded("a/shared"));
    ASSERT_TRUE(first.delete_password());
}

}  // namespace
}  // namespace tarn::platform::keychain
