/*
 * Tests the life of an installed model bundle: absent, installed, damaged, checked against pinned
 * digests, and removed. Tests install a valid bundle in the fixture's temporary home, change files
 * or the manifest on disk, and compare what the quick validation, the status and the health check
 * report. The quick validation and the status agree, while the health check also finds damage that
 * only a digest shows. Helpers read and write the manifest in place, so a change takes effect at
 * the next call.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "bundle_fixture.hpp"
#include "policies/data_protection/install.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/manifest.hpp"
#include "policies/data_protection/status.hpp"

namespace tarn::policies::data_protection {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
    // Binary mode keeps the byte count exact, which the size checks depend on. The temporary
    // stream closes with the statement, so the next read sees the whole text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void write_manifest_json(const Json& manifest) {
    write_text(bundle_dir() / "manifest.json", manifest.dump(2));
}

// Throws if the manifest is not JSON, so it is meant for use right after an install or a valid
// write.
Json manifest_json() {
    return Json::parse(read_text(bundle_dir() / "manifest.json"));
}

using DataProtectionBundle = DataProtectionTest;

TEST_F(DataProtectionBundle, NothingInstalledIsNotReady) {
    // Makes sure the home starts empty; otherwise the last check, that asking for the status
    // creates no folder, would prove nothing.
    ASSERT_FALSE(fs::exists(service_root_dir()));
    const Json status = data_protection_status();
    EXPECT_EQ(status["ready"], false);
    const Json& service = status["service"];
    EXPECT_EQ(service["id"], "data-protection");
    EXPECT_EQ(service["kind"], "data_protection");
    EXPECT_EQ(service["install_state"], "not_installed");
    EXPECT_EQ(service["runtime_state"], "stopped");
    EXPECT_EQ(service["health_state"], "unknown");
    EXPECT_TRUE(service["version"].is_null());
    EXPECT_TRUE(service["last_error"].is_null());
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(service["capabilities"].dump(),
              R"({"start":false,"stop":false,"restart":false,"remove":false,"update":true,)"
              R"("health_check":false,"configure":false})");
    EXPECT_EQ(service["config"].dump(),
              R"({"max_prompt_tokens":4096,"model_id":"openai/privacy-filter","runtime":"onnx",)"
              R"("variant":"q4f16"})");
    EXPECT_EQ(service["metadata"]["description"],
              "Scrubs sensitive text before a prompt is sent to the selected model.");
    EXPECT_EQ(service["install_path"],
              (home_.path() / ".vesktarn/data-protection/openai-privacy-filter/q4f16").string());
    EXPECT_FALSE(fs::exists(service_root_dir())) << "the status creates nothing";
}

TEST_F(DataProtectionBundle, AnInstalledBundleIsReady) {
    install_test_bundle();
    const Json status = data_protection_status();
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["service"]["install_state"], "installed");
    EXPECT_EQ(status["service"]["health_state"], "healthy");
    EXPECT_EQ(status["service"]["version"], "q4f16");
    EXPECT_EQ(status["service"]["capabilities"]["remove"], true);
    // value_or turns an error into "failed", so one comparison covers both outcome and text.
    EXPECT_EQ(health_check_service().value_or("failed"), "Data Protection is ready.");
    // The raw text is checked because parsing would hide the two-space indent, the order of the
    // keys and the absence of a final newline.
    const std::string written = read_text(bundle_dir() / "manifest.json");
    EXPECT_FALSE(written.ends_with('\n'));
    EXPECT_TRUE(written.starts_with("{\n  \"model_id\": \"openai/privacy-filter\",\n  "
                                    "\"variant\": \"q4f16\",\n  \"downloaded_at\": "))
        << written;
    // The time of the download varies, so only its UTC offset is compared.
    EXPECT_TRUE(manifest_json()["downloaded_at"].get<std::string>().ends_with("+00:00"));
}

TEST_F(DataProtectionBundle, FilesWithoutAManifestAreNotInstalled) {
    install_test_bundle();
    // The model files stay in place: without the manifest they count as not set up, which is a
    // different state from a damaged bundle.
    fs::remove(bundle_dir() / "manifest.json");
    // false asks for the quick validation, which leaves the content of the files unhashed.
    const auto valid = validate_bundle_at(bundle_dir(), false);
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(valid.error(), "Data Protection has not been set up yet.");
    EXPECT_EQ(data_protection_status()["service"]["install_state"], "not_installed");
}

// Each damage, the text the quick validation gives and the one of the health check.
TEST_F(DataProtectionBundle, ADamagedBundleIsAnErrorWithItsText) {
    struct Case {
        const char* name;
        // Run on a freshly installed bundle, it makes the single change that the case is about.
        std::function<void()> damage;
        const char* quick; // nullptr: the quick validation passes
        // nullptr here marks a manifest that cannot be read; its error is checked by its beginning
        // only.
        const char* full;
    };
    const std::vector<Case> cases{
        {"foreign manifest",
         [] {
             Json manifest = manifest_json();
             manifest["model_id"] = "someone/else";
             write_manifest_json(manifest);
         },
         "Data Protection model bundle is not compatible.",
         "Data Protection model bundle is not compatible."},
        {"other variant",
         [] {
             Json manifest = manifest_json();
             manifest["variant"] = "fp32";
             write_manifest_json(manifest);
         },
         "Data Protection model bundle is not compatible.",
         "Data Protection model bundle is not compatible."},
        {"a file missing", [] { fs::remove(bundle_dir() / "onnx/model_q4f16.onnx_data"); },
         "Missing Data Protection asset: onnx/model_q4f16.onnx_data",
         "Missing Data Protection asset: onnx/model_q4f16.onnx_data"},
        {"a byte short",
         [] {
             const std::string text = read_text(bundle_dir() / "tokenizer.json");
             // One byte less is enough for the size check, so no digest is needed to notice it.
             write_text(bundle_dir() / "tokenizer.json", text.substr(0, text.size() - 1));
         },
         "Data Protection asset tokenizer.json has the wrong size.",
         "Data Protection asset tokenizer.json has the wrong size."},
        {"same length, other content",
         [] {
             std::string text = read_text(bundle_dir() / "config.json");
             // Replaces the last character but one by a blank, or by a tab if it is a blank
             // already. The content is thus sure to change while the length stays, and only the
             // digest can tell.
             text[text.size() - 2] = text[text.size() - 2] == ' ' ? '\t' : ' ';
             write_text(bundle_dir() / "config.json", text);
         },
         nullptr, "Data Protection asset config.json failed verification."},
        {"an entry missing",
         [] {
             Json manifest = manifest_json();
             // Entries follow the order of kAssetPaths, so index 2 is tokenizer_config.json. The
             // file itself stays on disk; what is missing is its entry.
             manifest["assets"].erase(2);
             write_manifest_json(manifest);
         },
         "Data Protection manifest is missing tokenizer_config.json.",
         "Data Protection manifest is missing tokenizer_config.json."},
        {"not a manifest", [] { write_text(bundle_dir() / "manifest.json", R"({"model_id": 1})"); },
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's damage before installing again, so that each case shows its
        // own error.
        fs::remove_all(service_root_dir());
        install_test_bundle();
        c.damage();
        const auto quick = validate_bundle_at(bundle_dir(), false);
        // The text is valid JSON, but its model_id is a number. The end of the message is left
        // open, and the case stops before the status and health checks.
        if (c.full == nullptr) {
            ASSERT_FALSE(quick.has_value());
            EXPECT_TRUE(quick.error().starts_with("Data Protection manifest is invalid: "))
                << quick.error();
            continue;
        }
        const Json service = data_protection_status()["service"];
        // Damage the quick validation misses leaves the status at "installed"; the health check
        // further down has to report it.
        if (c.quick == nullptr) {
            EXPECT_TRUE(quick.has_value()) << quick.error();
            EXPECT_EQ(service["install_state"], "installed");
        } else {
            ASSERT_FALSE(quick.has_value());
            EXPECT_EQ(quick.error(), c.quick);
            EXPECT_EQ(service["install_state"], "error");
            EXPECT_EQ(service["runtime_state"], "error");
            EXPECT_EQ(service["health_state"], "unhealthy");
            // The status passes on the text of the quick validation unchanged.
            EXPECT_EQ(service["last_error"], c.quick);
        }
        // Hashes the files, so it fails in each case that gets here, including the one that passed
        // above.
        const auto full = health_check_service();
        ASSERT_FALSE(full.has_value());
        EXPECT_EQ(full.error(), c.full);
    }
}

TEST_F(DataProtectionBundle, PinnedConstantsDecideOverTheManifest) {
    install_test_bundle();
    const auto entries = entries_of(bundle_dir());
    // Pins the true digests and sizes of the files just installed, so the checks below differ only
    // in what the manifest says.
    pin_assets(entries);
    // Wrong "bytes" in the manifest play no part once the sizes are compiled in.
    Json manifest = manifest_json();
    for (Json& entry : manifest["assets"]) {
        // Without pinned sizes a count of 1 would fail the size check for these files.
        entry["bytes"] = 1;
    }
    write_manifest_json(manifest);
    // true asks for the full validation, which passes because the files still match the pinned
    // values.
    EXPECT_TRUE(validate_bundle_at(bundle_dir(), true).has_value());

    // A digest that differs from the pinned one fails without hashing; a path listed twice
    // counts with its later entry.
    manifest["assets"][0]["sha256"] = std::string(64, '0');
    write_manifest_json(manifest);
    EXPECT_EQ(validate_bundle_at(bundle_dir(), false).error(),
              "Data Protection asset config.json failed verification.");
    // Adds a second config.json entry with the right digest and leaves the wrong one at index 0.
    // The validation passes again, so the later entry is the one used.
    manifest["assets"].push_back({{"relative_path", "config.json"},
                                  {"sha256", entries[0].sha256},
                                  {"bytes", entries[0].bytes}});
    write_manifest_json(manifest);
    EXPECT_TRUE(validate_bundle_at(bundle_dir(), false).has_value());

    auto other = entries;
    // Index 1 is tokenizer.json. Its pinned size is now one byte more than the file has, so an
    // untouched file is reported as having the wrong size.
    other[1].bytes += 1;
    pin_assets(other);
    EXPECT_EQ(validate_bundle_at(bundle_dir(), false).error(),
              "Data Protection asset tokenizer.json has the wrong size.");
}

TEST_F(DataProtectionBundle, RemovalDeletesTheServiceRoot) {
    // With nothing installed, removal still succeeds and gives the same text, so it can be
    // repeated.
    EXPECT_EQ(remove_service().value_or("failed"), "Data Protection uninstalled.");
    install_test_bundle();
    // A folder left over in the staging area must not hold up the removal.
    fs::create_directories(staging_root_dir() / "q4f16-left-over");
    EXPECT_EQ(remove_service().value_or("failed"), "Data Protection uninstalled.");
    EXPECT_FALSE(fs::exists(service_root_dir()));
    // After removal the status is the same as before a first install, not an error.
    EXPECT_EQ(data_protection_status()["service"]["install_state"], "not_installed");
}

} // namespace
} // namespace tarn::policies::data_protection
