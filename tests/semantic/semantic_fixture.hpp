#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/sqlite/connection.hpp"
#include "support/command_harness.hpp"
#include "support/installed_embedding_model.hpp"

namespace tarn::semantic {

// The command table in a fresh home with the application database prepared and, unless a test
// says otherwise, the small embedding model installed.
class SemanticCommandTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Without the model installed (called first in a test).
    void uninstall_model();

    testing::CommandAnswer call(const std::string& command, const Json& arguments = Json::object());
    void exec(const std::string& sql);
    std::filesystem::path index_root() const;

    std::optional<testing::TempDir> bare_home_;
    std::optional<testing::ScopedEnv> bare_home_variable_;
    std::unique_ptr<testing::InstalledEmbeddingModel> model_;
    std::unique_ptr<testing::CommandHarness> harness_;
    std::optional<platform::sqlite::Connection> database_;
};

} // namespace tarn::semantic
