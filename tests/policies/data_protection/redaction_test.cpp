/*
 * Checks redaction from the text to the answer, mostly through the application's command and in
 * places by calling the function directly. A test starts without a bundle and puts one in place;
 * the first redaction loads the model, which is then kept for later calls. Tests that swap a
 * bundle whose model may be loaded therefore clear that cache first. The cases cover byte
 * positions, long texts cut into windows, unusable or altered files, removal and status.
 */
#include "policies/data_protection/redaction.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/resources.hpp"
#include "bundle_fixture.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "platform/fs/read_file.hpp"
#include "policies/data_protection/commands.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/status.hpp"
#include "policies/network/setup.hpp"
#include "support/command_harness.hpp"

namespace tarn::policies::data_protection {
namespace {

namespace fs = std::filesystem;

// Starts each test without an installed bundle, so a test chooses for itself which one to install,
// if any.
class DataProtectionRedaction : public DataProtectionTest {
protected:
    DataProtectionRedaction() {
        // The control surface's shared states; no container engine is needed here.
        harness_.app().manage(std::make_shared<containers::runtime::ContainerRuntime>(
            harness_.app(), std::vector<std::string>{"/nonexistent/podman"}));
        EXPECT_TRUE(policies::network::register_network_guard(harness_.app(),
                                                              app::network_guard_bundle_json()));
    }

    // Sends the text through the registered command. The answer holds the result object when ok is
    // set and the error text otherwise.
    testing::CommandAnswer redact(const std::string& text) {
        return harness_.call("data_protection_redact_text", {{"text", text}});
    }

    testing::CommandHarness harness_;
};

TEST_F(DataProtectionRedaction, WithoutABundleItRefusesAndBuildsOnceInstalled) {
    const auto refused = redact("Alice");
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Data Protection has not been set up yet.");

    // The refusal above must not be remembered: the same application picks up the bundle on its
    // next call.
    install_test_bundle();
    const auto answer = redact("Alice");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["redacted_text"], "[redacted: private person]");
}

TEST_F(DataProtectionRedaction, PositionsAreBytesOfTheTextWithMultiByteCharactersBefore) {
    install_test_bundle();
    const std::string text = "Café ☕ 🙂 שלום Alice";
    const auto answer = redact(text);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // The span begins at the space before the name, while the redacted text keeps that space. The
    // text before it takes 23 bytes but only 13 characters, so an offset counted in characters
    // would fail here. Comparing the serialised text also tells a score of 6.0 from an integer 6.
    EXPECT_EQ(answer.value.dump(),
              Json({{"redacted_text", "Café ☕ 🙂 שלום [redacted: private person]"},
                    {"changed", true},
                    {"spans", Json::array({{{"label", "private_person"},
                                            {"start", text.find(" Alice")},
                                            {"end", text.size()},
                                            {"score", 6.0}}})},
                    {"model", {{"id", "openai/privacy-filter"}, {"variant", "q4f16"}}}})
                  .dump());
}

TEST_F(DataProtectionRedaction, EntitiesOfSeveralTokensAndTextsWithoutAny) {
    install_test_bundle();
    struct Case {
        std::string text;
        std::string redacted;
    };
    // The second group of entries checks how tokens join. A name of two words and an address made
    // of several tokens each give one marker, and the space between two markers of different kinds
    // survives.
    const std::vector<Case> cases{
        {"", ""},
        {"hello world", "hello world"},
        {"🙂🙂🙂", "🙂🙂🙂"},
        {"שלום עולם", "שלום עולם"},
        {"call John Smith", "call [redacted: private person]"},
        {"mail alice@example.com now", "mail [redacted: private email] now"},
        {"the key is sk-live", "the key is [redacted: secret]"},
        // Adjacent entities of different kinds stay apart; the same kind touching joins.
        {"Alice Bob", "[redacted: private person]"},
        {"call Bob alice@example.com", "call [redacted: private person] [redacted: private email]"},
    };
    for (const Case& c : cases) {
        const auto answer = redact(c.text);
        ASSERT_TRUE(answer.ok) << c.text << ": " << answer.value.dump();
        EXPECT_EQ(answer.value["redacted_text"], c.redacted) << c.text;
        // The flag is derived from the two texts, so an entry without an entity must report no
        // change and, below, no spans.
        EXPECT_EQ(answer.value["changed"], c.text != c.redacted) << c.text;
        if (c.text == c.redacted) {
            EXPECT_TRUE(answer.value["spans"].empty()) << c.text;
        }
    }
}

TEST_F(DataProtectionRedaction, BytesThatAreNotUtf8PassThroughUntouched) {
    install_test_bundle();
    // Calls the function directly, since a command argument travels as JSON, which is meant to
    // carry valid UTF-8.
    const std::string text = "\xff\xfe Alice \xc3";
    const auto result = redact_text_sync(text);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->redacted_text, "\xff\xfe [redacted: private person] \xc3");
    ASSERT_EQ(result->spans.size(), 1U);
    // The two stray bytes take positions 0 and 1. The span is the six bytes of the space and the
    // name, from 2 up to but not including 8.
    EXPECT_EQ(result->spans[0].start, 2U);
    EXPECT_EQ(result->spans[0].end, 8U);
}

TEST_F(DataProtectionRedaction, AMegabyteIsRedactedWindowByWindowEachNameOnce) {
    install_test_bundle();
    std::string text = "Alice";
    std::size_t names = 1;
    while (text.size() < (1U << 20)) {
        text += " hello";
        // Each step adds six bytes, so the remainder is below 6 just after the size has reached or
        // passed a multiple of 4099. That places one name in about every 4099 bytes, at changing
        // positions in the windows, and never two in a row. It makes 255 of them, and 257 names
        // with the first and the last.
        if (text.size() % 4099 < 6) {
            text += " Bob";
            ++names;
        }
    }
    text += " Alice";
    ++names;
    const auto answer = redact(text);
    ASSERT_TRUE(answer.ok) << answer.value.get<std::string>().substr(0, 200);
    const std::string redacted = answer.value["redacted_text"];
    EXPECT_TRUE(redacted.starts_with("[redacted: private person] hello"));
    EXPECT_TRUE(redacted.ends_with("hello [redacted: private person]"));
    EXPECT_EQ(answer.value["spans"].size(), names);
    // Counts the markers in the text as well as the spans, since either could be doubled or lost
    // where two windows meet.
    std::size_t markers = 0;
    for (std::size_t at = redacted.find("[redacted: "); at != std::string::npos;
         at = redacted.find("[redacted: ", at + 1)) {
        ++markers;
    }
    EXPECT_EQ(markers, names);
    EXPECT_EQ(redacted.find("Bob"), std::string::npos);
}

TEST_F(DataProtectionRedaction, ATextPastTheBoundIsRefusedBeforeAnyWork) {
    install_test_bundle();
    // One byte over the limit: 2 MiB is 2097152 bytes and the text has 2097153.
    const auto refused = redact_text_sync(std::string((2U << 20) + 1, 'x'));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Data Protection cannot check a text longer than 2 MiB.");
}

TEST_F(DataProtectionRedaction, AnEntityInTheOverlapOfTwoWindowsIsReportedOnce) {
    install_test_bundle();
    // One token per word: "Bob" is token 4000, inside both the first window (0 to 4095) and the
    // second (3968 on).
    std::string text = "Alice";
    // The first name is token 0 and these words are tokens 1 to 3999, which makes the next name
    // token 4000.
    for (int i = 0; i < 3999; ++i) {
        text += " hello";
    }
    // Taken before the space is appended, so the expected span starts at that space and covers
    // four bytes.
    const std::size_t bob = text.size();
    text += " Bob";
    // Brings the text to 4201 tokens. Without enough words after the name everything would fit in
    // the first window of 4096 and there would be no overlap to test.
    for (int i = 0; i < 200; ++i) {
        text += " hello";
    }
    const auto result = redact_text_sync(text);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->spans.size(), 2U);
    // A name reported by both windows would give a third span and fail the count above.
    EXPECT_EQ(result->spans[1].start, bob);
    EXPECT_EQ(result->spans[1].end, bob + 4);
    EXPECT_EQ(result->redacted_text.find("Bob"), std::string::npos);
}

TEST_F(DataProtectionRedaction, AModelOfAnotherShapeOrThatDoesNotLoadIsRefused) {
    install_test_bundle({.extra_label = true});
    const auto shaped = redact(" hello world");
    ASSERT_FALSE(shaped.ok);
    // The middle number is the token count of the two words, and the last is the number of scores
    // per token, which the extra label has changed.
    EXPECT_EQ(shaped.value, "Data Protection returned an unexpected output shape: [1, 2, 12]");
    // Empty input runs no window, so it succeeds even then.
    EXPECT_TRUE(redact("").ok);

    // Drops whatever the previous bundle left loaded, so that the next call has to read the new
    // files.
    clear_runtime_cache();
    fs::remove_all(service_root_dir());
    install_test_bundle({.broken_model = true});
    const auto broken = redact("Alice");
    ASSERT_FALSE(broken.ok);
    EXPECT_TRUE(
        broken.value.get<std::string>().starts_with("Failed to load Data Protection model: "))
        << broken.value.dump();

    // Nothing was cached: a good bundle is loaded by the next call.
    fs::remove_all(service_root_dir());
    // The cache is not cleared before this step, unlike above, because that is the point being
    // tested. This model gives its output in a flat form, which is accepted as well.
    install_test_bundle({.flat_output = true});
    const auto flat = redact("Alice");
    ASSERT_TRUE(flat.ok) << flat.value.dump();
    EXPECT_EQ(flat.value["redacted_text"], "[redacted: private person]");
}

TEST_F(DataProtectionRedaction, EachFileThatCannotBeUsedHasItsOwnText) {
    struct Case {
        const char* file;
        const char* content;
        const char* prefix;
    };
    const std::vector<Case> cases{
        {"config.json", R"({"labels": ["O"]})", "Data Protection config is invalid: "},
        {"tokenizer.json", R"({"model": {"type": "WordLevel"}})",
         "Failed to load Data Protection tokenizer: unsupported model type WordLevel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        clear_runtime_cache();
        fs::remove_all(service_root_dir());
        // Writes the model files without a manifest, so that one can be made after a file has been
        // replaced.
        testing::write_privacy_model(bundle_dir());
        // The temporary stream closes with the statement, so the new content is complete when its
        // digest is taken next.
        std::ofstream(bundle_dir() / c.file, std::ios::trunc) << c.content;
        // The manifest describes the replaced file, so the file passes verification and the error
        // comes from the code that parses it.
        ASSERT_TRUE(
            write_manifest(bundle_dir(), testing::privacy_model_entries(bundle_dir())).has_value());
        const auto refused = redact("Alice");
        ASSERT_FALSE(refused.ok);
        EXPECT_TRUE(refused.value.get<std::string>().starts_with(c.prefix)) << refused.value;
    }
    // A broken calibration is no error: decoding runs unbiased.
    clear_runtime_cache();
    fs::remove_all(service_root_dir());
    testing::write_privacy_model(bundle_dir());
    // Truncated JSON: the loader answers with zero biases, and the name must still be found.
    std::ofstream(bundle_dir() / "viterbi_calibration.json", std::ios::trunc) << "{";
    ASSERT_TRUE(
        write_manifest(bundle_dir(), testing::privacy_model_entries(bundle_dir())).has_value());
    const auto unbiased = redact("Alice");
    ASSERT_TRUE(unbiased.ok) << unbiased.value.dump();
    EXPECT_EQ(unbiased.value["redacted_text"], "[redacted: private person]");
}

TEST_F(DataProtectionRedaction, RemovingTheBundleDropsTheLoadedModel) {
    install_test_bundle();
    // Loads the model first. Without this the refusal at the end would not show that removal also
    // drops a model already in memory.
    ASSERT_TRUE(redact("Alice").ok);
    const auto removed = harness_.call("control_managed_service",
                                       {{"serviceId", "data-protection"}, {"action", "remove"}});
    ASSERT_TRUE(removed.ok) << removed.value.dump();
    EXPECT_EQ(removed.value["message"], "Data Protection uninstalled.");
    EXPECT_EQ(removed.value["service"]["install_state"], "not_installed");
    const auto after = redact("Alice");
    ASSERT_FALSE(after.ok);
    EXPECT_EQ(after.value, "Data Protection has not been set up yet.");
}

TEST_F(DataProtectionRedaction, TwoRedactionsAtOnceBothSucceed) {
    install_test_bundle();
    commands::Registry registry;
    add_commands(registry);
    // Both commands are sent before either answer is awaited and no earlier call has loaded the
    // model, so the two may meet while it is being loaded.
    auto first = harness_.send(registry, "data_protection_redact_text", {{"text", "call Bob"}});
    auto second = harness_.send(registry, "data_protection_redact_text", {{"text", "Alice"}});
    const auto one = first.get();
    const auto two = second.get();
    ASSERT_TRUE(one.ok) << one.value.dump();
    ASSERT_TRUE(two.ok) << two.value.dump();
    EXPECT_EQ(one.value["redacted_text"], "call [redacted: private person]");
    EXPECT_EQ(two.value["redacted_text"], "[redacted: private person]");
}

TEST_F(DataProtectionRedaction, TheStatusCommandReportsTheSnapshot) {
    // Status can be asked for without a bundle and without loading a model; the service then
    // simply is not ready.
    const auto before = harness_.call("data_protection_status");
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(before.value["ready"], false);
    install_test_bundle();
    const auto after = harness_.call("data_protection_status");
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.value["ready"], true);
    EXPECT_EQ(after.value["service"]["install_state"], "installed");
}

// The same bytes, one of them changed: the length stays.
void change_one_byte(const fs::path& file) {
    // Opening for both reading and writing keeps the content, where an output stream alone would
    // truncate it.
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekg(-2, std::ios::end);
    const char kept = static_cast<char>(stream.get());
    // Moves back, because the read has advanced the position. A file stream also needs a seek
    // between reading and writing.
    stream.seekp(-2, std::ios::end);
    // A space becomes a tab and any other byte becomes a space, so the byte is sure to differ from
    // before.
    stream.put(kept == ' ' ? '\t' : ' ');
}

TEST_F(DataProtectionRedaction, AFileChangedAtItsLengthIsRefusedBeforeTheModelLoads) {
    install_test_bundle();
    const fs::path changed = bundle_dir() / "tokenizer_config.json";
    // Kept so that the exact bytes can be put back below.
    const auto original = platform::fs::read_file(changed);
    ASSERT_TRUE(original.has_value());
    change_one_byte(changed);

    const auto refused = redact("Alice");

    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Data Protection asset tokenizer_config.json failed verification.");
    // Once hashed, the file stays refused while it is unchanged.
    EXPECT_EQ(data_protection_status()["ready"], false);
    // Status reports the same reason as the refused command, so the cause is visible without
    // another attempt at redacting.
    EXPECT_EQ(data_protection_status()["service"]["last_error"],
              "Data Protection asset tokenizer_config.json failed verification.");
    // Putting the original bytes back is enough to be ready again: the refusal belongs to the
    // content found, and no new install is needed.
    std::ofstream(changed, std::ios::binary | std::ios::trunc) << *original;
    EXPECT_EQ(data_protection_status()["ready"], true);
    EXPECT_TRUE(redact("Alice").ok);
}

TEST_F(DataProtectionRedaction, AFileChangedWithItsManifestIsRefusedUntilAnInstall) {
    install_test_bundle();
    // Shows that the bundle was accepted before the change, so the refusals below come from the
    // change alone.
    ASSERT_TRUE(redact("Alice").ok);
    change_one_byte(bundle_dir() / "tokenizer_config.json");
    // The manifest now agrees with the changed file, so comparing only those two would find
    // nothing wrong. The refusal has to rest on something kept apart from the manifest.
    ASSERT_TRUE(
        write_manifest(bundle_dir(), testing::privacy_model_entries(bundle_dir())).has_value());

    EXPECT_EQ(data_protection_status()["service"]["last_error"],
              "Data Protection asset tokenizer_config.json failed verification.");
    // Asks the check used before loading as well, which must give the same reason as the status.
    EXPECT_EQ(validate_bundle_for_runtime(bundle_dir()).error(),
              "Data Protection asset tokenizer_config.json failed verification.");
}

} // namespace
} // namespace tarn::policies::data_protection
