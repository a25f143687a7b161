/*
 * Loads an embedding model through Session and checks its names, its numbers and the stage at
 * which each failure is reported. The suite writes the model once into a shared temporary folder,
 * and the tests load it from there. One fixed batch feeds both Session::run and a reference run,
 * so the two answers can be compared value by value. The failure tests spoil a copy of that batch,
 * the model file or the options.
 */
#include "platform/onnx/session.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/embedding_model.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::onnx {
namespace {

using testing::TempDir;

// One shape serves all three tensors, so each vector has to hold as many values as the shape's
// product: 2 * 5 = 10 in two_rows.
struct Batch {
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> mask;
    std::vector<std::int64_t> types;

    // token_type_ids has to stay last: the missing-input test drops the last entry and looks for
    // that name in the error.
    std::vector<Int64Input> inputs() const {
        return {{"input_ids", shape, ids},
                {"attention_mask", shape, mask},
                {"token_type_ids", shape, types}};
    }

    // The same tensors as JSON, under the same names as in inputs(), so that the reference run
    // gets identical data.
    Json request() const {
        const auto tensor = [&](const std::vector<std::int64_t>& values) {
            return Json{{"shape", shape}, {"values", values}};
        };
        return {{"inputs",
                 {{"input_ids", tensor(ids)},
                  {"attention_mask", tensor(mask)},
                  {"token_type_ids", tensor(types)}}}};
    }
};

// Two rows, the second padded after three tokens.
const Batch two_rows{{2, 5},
                     {2, 20, 21, 30, 3, 2, 40, 3, 0, 0},
                     {1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
                     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir("tarn-onnx");
        testing::write_embedding_model(folder_->path());
    }
    static void TearDownTestSuite() { delete folder_; }

    static std::filesystem::path model() { return folder_->path() / "onnx" / "model.onnx"; }

    // Owned by the suite: null until SetUpTestSuite has run and dangling after TearDownTestSuite,
    // so model() may be called only between the two.
    static TempDir* folder_;
};

TempDir* SessionTest::folder_ = nullptr;

TEST_F(SessionTest, ReadsTheDeclaredInputAndOutputNamesInModelOrder) {
    auto session = Session::load(model(), {});
    ASSERT_TRUE(session.has_value()) << session.error().message;
    EXPECT_EQ(session->input_names(),
              (std::vector<std::string>{"input_ids", "attention_mask", "token_type_ids"}));
    EXPECT_EQ(session->output_names(), (std::vector<std::string>{"last_hidden_state"}));
}

TEST_F(SessionTest, AnswersWhatTheRuntimesOwnNodeBindingAnswersForTheSameGraph) {
    auto session = Session::load(model(), {.intra_op_threads = 2});
    ASSERT_TRUE(session.has_value()) << session.error().message;
    const auto inputs = two_rows.inputs();
    auto outputs = session->run(inputs, {"last_hidden_state"});
    ASSERT_TRUE(outputs.has_value()) << outputs.error().message;
    ASSERT_EQ(outputs->size(), 1U);
    const FloatOutput& ours = outputs->front();
    EXPECT_EQ(ours.shape, (std::vector<std::int64_t>{2, 5, 384}));

    const Json reference = testing::run_reference_model(model(), two_rows.request());
    const Json& theirs = reference.at("last_hidden_state");
    // The loop below indexes both sides with the same i, so differing sizes must end the test
    // here.
    ASSERT_EQ(theirs.at("values").size(), ours.values.size());
    for (std::size_t i = 0; i < ours.values.size(); ++i) {
        // Two separate runs may differ in the last digits of a float, hence a tolerance instead of
        // equality.
        ASSERT_NEAR(ours.values[i], theirs.at("values")[i].get<double>(), 1e-5) << "value " << i;
    }
}

TEST_F(SessionTest, RefusesInputsWhoseValuesDoNotFillTheirShape) {
    auto session = Session::load(model(), {});
    ASSERT_TRUE(session.has_value());
    Batch short_row = two_rows;
    // Leaves nine ids for a shape of 2 * 5 = 10. The other two inputs stay whole, so the message
    // has to name input_ids.
    short_row.ids.pop_back();
    const auto inputs = short_row.inputs();
    auto outputs = session->run(inputs, {"last_hidden_state"});
    ASSERT_FALSE(outputs.has_value());
    EXPECT_EQ(outputs.error().stage, Stage::Input);
    EXPECT_EQ(outputs.error().message, "input input_ids has 9 values for a shape of 10");
}

TEST_F(SessionTest, ReportsAMissingInputAsARunFailure) {
    auto session = Session::load(model(), {});
    ASSERT_TRUE(session.has_value());
    auto inputs = two_rows.inputs();
    inputs.pop_back();
    auto outputs = session->run(inputs, {"last_hidden_state"});
    ASSERT_FALSE(outputs.has_value());
    // The two inputs that remain fill their shapes, so they pass the input check and the gap shows
    // only when the model runs.
    EXPECT_EQ(outputs.error().stage, Stage::Run);
    EXPECT_NE(outputs.error().message.find("token_type_ids"), std::string::npos)
        << outputs.error().message;
}

TEST_F(SessionTest, ReportsAFileThatIsNoModelAtTheLoadStage) {
    const TempDir folder("tarn-onnx-bad");
    const auto bad = folder.path() / "model.onnx";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load() opens it.
    std::ofstream(bad) << "not a model";
    auto session = Session::load(bad, {});
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().stage, Stage::Load);
    EXPECT_FALSE(session.error().message.empty());

    auto missing = Session::load(folder.path() / "absent.onnx", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().stage, Stage::Load);
}

TEST_F(SessionTest, RefusesAnOptionTheRuntimeDoesNotTakeAtTheConfigureStage) {
    // Other tests load this same model successfully, so the option is the only thing left to be
    // refused.
    auto session = Session::load(model(), {.graph_optimization_level = 42});
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().stage, Stage::Configure);
}

} // namespace
} // namespace tarn::platform::onnx
