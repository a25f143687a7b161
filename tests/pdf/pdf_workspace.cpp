/*
 * Builds a temporary workspace whose mount policy allows its root, then sends calls through the
 * command harness.
 */
#include "pdf_workspace.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "policies/mount/state.hpp"

namespace tarn::pdf::testing {

namespace fs = std::filesystem;

// canonical needs an existing folder, so temp_ must be declared before root_.
PdfWorkspace::PdfWorkspace()
    : temp_("tarn-pdf"),
      root_(fs::canonical(temp_.path())), allowlist_{
                                              {{root_.string(), true, std::nullopt}},
                                              {policies::mount::kDefaultBlockedPatterns.begin(),
                                               policies::mount::kDefaultBlockedPatterns.end()}} {
    // The state must be managed before the first call.
    auto state = std::make_shared<policies::mount::MountPolicyState>(root_);
    state->replace_allowlist(allowlist_);
    harness_.app().manage(state);
    harness_.set_answer_wait_limit(std::chrono::seconds(110));
}

Json PdfWorkspace::parse(Json arguments) const {
    // Replaces a workspaceRoot the caller may have set.
    arguments["workspaceRoot"] = root_.string();
    const auto answer = harness_.call(registry_, "tool_pdf_parse", arguments);
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
}

} // namespace tarn::pdf::testing
