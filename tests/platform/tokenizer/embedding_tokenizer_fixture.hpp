#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/tokenizer/tokenizer.hpp"
#include "support/embedding_model.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::tokenizer {

// The test embedding model's WordPiece tokenizer.json, written once per suite.
class EmbeddingTokenizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing::TempDir>("tarn-tokenizer");
        testing::write_embedding_model(folder_->path());
        std::ifstream file(folder_->path() / "tokenizer.json");
        definition_ = std::make_unique<Json>(Json::parse(file));
    }
    static void TearDownTestSuite() {
        definition_.reset();
        folder_.reset();
    }

    static const Json& definition() { return *definition_; }

    // The tokenizer of `json`, the fixture's own by default.
    static Tokenizer load(const Json& json = definition()) {
        auto tokenizer = Tokenizer::from_json(json);
        EXPECT_TRUE(tokenizer.has_value()) << tokenizer.error();
        return std::move(*tokenizer);
    }

    // The fixture vocabulary's id of a token.
    static std::uint32_t vocab_id(const std::string& token) {
        return definition_->at("model").at("vocab").at(token).get<std::uint32_t>();
    }

private:
    inline static std::unique_ptr<testing::TempDir> folder_;
    inline static std::unique_ptr<Json> definition_;
};

} // namespace tarn::platform::tokenizer
