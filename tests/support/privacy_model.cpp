/*
 * Makes a small model bundle for tests by running a Python generator script, then describes it
 * with a manifest. install_privacy_model does both in that order, because the digests and sizes
 * are computed from the files on disk.
 */
#include "privacy_model.hpp"

#include <stdexcept>
#include <string>

#include "models/bundles/verify.hpp"
#include "script_run.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

void write_privacy_model(const std::filesystem::path& folder, PrivacyModelShape shape) {
    const TempDir logs("tarn-privacy-model");
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (std::filesystem::path(TARN_SOURCE_DIR) /
                                   "tests/support/privacy_model/make_privacy_model.py")
                                      .string(),
                                  folder.string()};
    // The three switches are independent and can be combined; with none set the generator gets
    // only the folder.
    if (shape.extra_label) {
        argv.emplace_back("--extra-label");
    }
    if (shape.flat_output) {
        argv.emplace_back("--flat-output");
    }
    if (shape.broken_model) {
        argv.emplace_back("--broken-model");
    }
    run_to_success(std::move(argv), logs.path() / "generator.log");
}

std::vector<policies::data_protection::AssetManifestEntry>
privacy_model_entries(const std::filesystem::path& folder) {
    std::vector<policies::data_protection::AssetManifestEntry> entries;
    // This list decides what the manifest covers, so a file added to the generator has to be added
    // here too. The paths stay relative to `folder` in the entries.
    for (const char* path :
         {"config.json", "tokenizer.json", "tokenizer_config.json", "viterbi_calibration.json",
          "onnx/model_q4f16.onnx", "onnx/model_q4f16.onnx_data"}) {
        auto digest = models::bundles::sha256_file(folder / path);
        if (!digest) {
            throw std::runtime_error(std::string("could not hash ") + path + ": " + digest.error());
        }
        entries.push_back({path, std::move(*digest), std::filesystem::file_size(folder / path)});
    }
    return entries;
}

void install_privacy_model(const std::filesystem::path& folder, PrivacyModelShape shape) {
    // The files must be complete before they are hashed. A shape with a broken model still gets a
    // manifest that matches its files.
    write_privacy_model(folder, shape);
    if (auto written =
            policies::data_protection::write_manifest(folder, privacy_model_entries(folder));
        !written) {
        throw std::runtime_error(written.error());
    }
}

void install_privacy_model_in_home(const std::filesystem::path& home) {
    install_privacy_model(home / ".vesktarn" / "data-protection" / "openai-privacy-filter" /
                          "q4f16");
}

} // namespace tarn::testing
