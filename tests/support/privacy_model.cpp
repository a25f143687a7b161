#include "privacy_model.hpp"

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

} // namespace tarn::testing
