#pragma once

#include <filesystem>
#include <string>

#include "app/commands/table.hpp"
#include "platform/json/json.hpp"
#include "policies/mount/allowlist.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace tarn::pdf::testing {

// A workspace under an allowed root and the real command table, for calls of tool_pdf_parse.
class PdfWorkspace {
public:
    PdfWorkspace();

    const std::filesystem::path& root() const { return root_; }
    const policies::mount::MountAllowlist& allowlist() const { return allowlist_; }

    // tool_pdf_parse with `arguments` and the workspace root; the call must be answered.
    Json parse(Json arguments) const;

private:
    tarn::testing::TempDir temp_;
    std::filesystem::path root_;
    policies::mount::MountAllowlist allowlist_;
    tarn::testing::CommandHarness harness_;
    commands::Registry registry_ = app::commands::build_command_registry();
};

} // namespace tarn::pdf::testing
