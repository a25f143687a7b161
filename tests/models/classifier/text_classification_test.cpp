/*
 * Runs zero-shot text classification from the command call down to a small generated ONNX model
 * whose logits are known, so expected scores can be computed by hand. Each option's label is put
 * into a hypothesis sentence, the model rates text and hypothesis as a pair, and a softmax over
 * the entailment logits gives the shares. A test first installs a copy of the model as a hub
 * snapshot under a temporary HOME, then calls the command. The loaded model outlives a single
 * call, so several tests change the files or the ref between calls to see when a load happens.
 */
#include "models/classifier/text_classification.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/commands/table.hpp"
#include "models/classifier/commands.hpp"
#include "support/command_harness.hpp"
#include "support/embedding_model.hpp"
#include "support/files.hpp"
#include "support/memory_limit.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::models::classifier {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The generated model's entailment logits: "cat" weighs 2, "dog" 1, every other token 0.
float share_of_greater(float difference) {
    // The softmax of two values depends only on their difference. A difference of 0 gives 0.5, 1
    // gives about 0.731, 2 about 0.881 and 3 about 0.953.
    return 1.0F / (1.0F + std::exp(-difference));
}

// Ids and labels go in untouched, so a test can pass blank or padded ones.
Json options(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    Json list = Json::array();
    for (const auto& [id, label] : pairs) {
        list.push_back({{"id", id}, {"label", label}});
    }
    return list;
}

std::string repeated(std::string_view word, std::size_t times) {
    std::string text;
    text.reserve(word.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += word;
    }
    return text;
}

// The generated models are shared by the suite, while the home folder, environment and command
// registry are new for each test. Tests spoil only the installed copies, never the shared ones.
class Classifier : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        models_ = new TempDir("tarn-nli-models");
        // With 64 positions the token limit can be reached by a short text, and exceeding it makes
        // the model itself fail.
        testing::write_nli_model(models_->path() / "short", {.positions = 64});
        testing::write_nli_model(models_->path() / "untyped", {.token_types = false});
    }
    static void TearDownTestSuite() { delete models_; }

    void SetUp() override { add_commands(registry_); }

    fs::path model_dir() const {
        return home_.path() / ".vesktarn/models-onnx/hub/models--acme--nli";
    }
    fs::path snapshot(const std::string& sha) const { return model_dir() / "snapshots" / sha; }

    // Lays the generated model out as the hub snapshot `sha` and points refs/main at it.
    fs::path install(const std::string& sha, const std::string& model = "short") const {
        // Use a new sha for each install in a test: the copy has no overwrite option, so it throws
        // on files that are already there.
        fs::create_directories(snapshot(sha));
        fs::copy(models_->path() / model, snapshot(sha), fs::copy_options::recursive);
        // Written last, after the files are in place, and it makes this snapshot the current one
        // even if others exist.
        testing::write_file(model_dir() / "refs/main", sha);
        return snapshot(sha);
    }

    // Calls the command with the given fields and defaults for the rest. emplace() leaves an
    // existing key alone, so a test's own values win, and an empty argument starts as null and
    // becomes an object at the first emplace.
    testing::CommandAnswer classify(Json input) const {
        input.emplace("runtime", "onnx");
        input.emplace("model", "acme/nli");
        input.emplace("input", "the quick brown fox");
        input.emplace("candidates", options({{"c", "cat"}, {"d", "dog"}}));
        return harness_.call(registry_, "classify_managed_local_text", {{"input", input}});
    }

    // The scores of an answer, by candidate id.
    static std::map<std::string, float> scores(const testing::CommandAnswer& answer) {
        // A map keyed by id drops the order of the answer, so tests that care about order read the
        // array itself.
        std::map<std::string, float> by_id;
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        for (const Json& score : answer.value.value("scores", Json::array())) {
            by_id[score["candidateId"]] = score["score"].get<float>();
        }
        return by_id;
    }

    static TempDir* models_;
    TempDir home_{"tarn-classifier"};
    testing::ScopedEnv env_{{"HOME", home_.path().string()}};
    testing::CommandHarness harness_;
    commands::Registry registry_;
};

TempDir* Classifier::models_ = nullptr;

TEST_F(Classifier, ScoresEveryOptionWithTheSoftmaxOfItsEntailmentLogit) {
    install("0123abcd");
    // Of the four options two are dropped, one for its blank label and one for its blank id. The
    // others lose their surrounding spaces and keep their order, so " c " comes back as "c".
    const auto answer =
        classify({{"model", " acme/nli "},
                  {"input", "  a dog sat on the mat  "},
                  {"candidates",
                   options({{" c ", " cat "}, {"d", "dog"}, {"blank", "  "}, {" ", "cats"}})}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // The logits differ by 2 - 1 = 1, so cat gets about 0.731 and dog the remaining 0.269. The
    // text is the same for both options, so anything it added to both logits would cancel out.
    const float cat = share_of_greater(1.0F);
    const Json& result = answer.value;
    EXPECT_EQ(result["runtime"], "onnx");
    EXPECT_EQ(result["model"], "acme/nli");
    EXPECT_EQ(result["bestCandidateId"], "c");
    EXPECT_NEAR(result["confidence"].get<float>(), cat, 1e-6);
    ASSERT_EQ(result["scores"].size(), 2u);
    EXPECT_EQ(result["scores"][0]["candidateId"], "c");
    EXPECT_EQ(result["scores"][0]["label"], "cat");
    EXPECT_NEAR(result["scores"][0]["score"].get<float>(), cat, 1e-6);
    EXPECT_EQ(result["scores"][1]["candidateId"], "d");
    EXPECT_NEAR(result["scores"][1]["score"].get<float>(), 1.0F - cat, 1e-6);
    std::vector<std::string> keys;
    // Collected in the order of the answer, so a change in field order fails the test as well as a
    // missing field.
    for (const auto& item : result.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"runtime", "model", "bestCandidateId", "confidence",
                                              "scores"}));

    // The argument also comes as the array of its values.
    const auto positional = harness_.call(
        registry_, "classify_managed_local_text",
        {{"input",
          Json::array({"onnx", "acme/nli", "a fox", options({{"d", "dog"}}), nullptr, nullptr})}});
    ASSERT_TRUE(positional.ok) << positional.value.dump();
    EXPECT_EQ(positional.value["bestCandidateId"], "d");
    EXPECT_EQ(positional.value["confidence"], 1.0);
}

TEST_F(Classifier, EqualLogitsShareEquallyAndTheLaterOptionWins) {
    install("0123abcd");
    // None of these labels carries weight, so all three logits are equal. On a tie the last option
    // is chosen, and changing the comparison from "at least" to "greater" would turn the answer
    // into "m".
    const auto answer =
        classify({{"candidates", options({{"m", "mat"}, {"s", "sat"}, {"t", "tea"}})}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["bestCandidateId"], "t");
    for (const auto& [id, score] : scores(answer)) {
        EXPECT_NEAR(score, 1.0F / 3.0F, 1e-6) << id;
    }
}

TEST_F(Classifier, TheHypothesisIsTheTemplateWithTheLabelInEachPlaceholder) {
    install("0123abcd");
    struct Case {
        Json hypothesis_template;
        float cat;
    };
    // Each placeholder adds the label's weight again: two give 4 against 2, a difference of 2, and
    // three give 6 against 3. A template without a placeholder would make all hypotheses alike and
    // the score 0.5, so it is replaced by the default sentence, as are null and the empty string.
    const std::vector<Case> cases = {
        {nullptr, share_of_greater(1.0F)},
        {"Topic: {label}", share_of_greater(1.0F)},
        {"{label} or {label}", share_of_greater(2.0F)},
        {"{label}, {label} or {label}", share_of_greater(3.0F)},
        {"cats and dogs", share_of_greater(1.0F)},
        {"", share_of_greater(1.0F)},
    };
    for (const Case& expected : cases) {
        const auto by_id = scores(classify({{"hypothesisTemplate", expected.hypothesis_template}}));
        EXPECT_NEAR(by_id.at("c"), expected.cat, 1e-6) << expected.hypothesis_template.dump();
    }
    EXPECT_EQ(hypothesis_for(std::nullopt, "billing"), "This message should use billing.");
    EXPECT_EQ(hypothesis_for("Topic: {label}", "billing"), "Topic: billing");
    EXPECT_EQ(hypothesis_for("{label} or {label}", "a"), "a or a");
    // An unclosed placeholder doesn't count as one, so the default sentence is used here too.
    EXPECT_EQ(hypothesis_for("{label", "a"), "This message should use a.");
}

TEST_F(Classifier, ALongTextIsCutLongestFirstSoTheHypothesisSurvivesTheTokenLimit) {
    // The model reads at most 64 positions, its config's limit.
    install("0123abcd");
    const std::string long_text = repeated("the ", 1000);
    const float cat = share_of_greater(1.0F);
    // The score shows what was cut: if the label were lost from the hypothesis, both options would
    // look the same and cat would fall to 0.5. Null and 0 must work like a usable limit, and not
    // leave the text unbounded or empty the pair.
    for (const Json& limit : {Json(nullptr), Json(0), Json(10), Json(64)}) {
        const auto by_id = scores(classify({{"input", long_text}, {"maxInputTokens", limit}}));
        EXPECT_NEAR(by_id.at("c"), cat, 1e-6) << limit.dump();
    }
    // Above the model's positions the pair reaches the model uncut past 64 tokens.
    const auto unbounded = classify({{"input", long_text}, {"maxInputTokens", 100000}});
    ASSERT_FALSE(unbounded.ok);
    EXPECT_TRUE(unbounded.value.get<std::string>().starts_with("Local model inference failed: "))
        << unbounded.value;
    // The same oversized limit does no harm when the pair is short, so the failure above comes
    // from the length of the pair and not from the setting.
    const auto short_text = classify({{"input", "the fox"}, {"maxInputTokens", 100000}});
    EXPECT_NEAR(scores(short_text).at("c"), cat, 1e-6);

    // A text of 1 MB is classified within the same limit.
    const auto megabyte = classify({{"input", repeated("dog ", 256 * 1024)}});
    EXPECT_NEAR(scores(megabyte).at("c"), cat, 1e-6);
}

TEST_F(Classifier, TheModelIsLoadedOncePerSnapshotAndAFailedLoadKeepsTheLoadedOne) {
    const fs::path first = install("aaaa1111");
    const float cat = share_of_greater(1.0F);
    EXPECT_NEAR(scores(classify({})).at("c"), cat, 1e-6);

    // The second call reads none of the files again.
    fs::remove(first / "tokenizer.json");
    fs::remove(first / "config.json");
    // With two files gone and the third unreadable, any reload would fail, so a good answer can
    // only come from the model in memory.
    testing::write_file(first / "onnx/model.onnx", "not a model");
    EXPECT_NEAR(scores(classify({})).at("c"), cat, 1e-6);

    // refs/main moving to another snapshot loads that one.
    const fs::path second = install("bbbb2222");
    EXPECT_NEAR(scores(classify({})).at("c"), cat, 1e-6);
    // Removed only after the call above has loaded this snapshot; the last check of this test
    // relies on the file being gone.
    fs::remove(second / "tokenizer.json");
    EXPECT_NEAR(scores(classify({})).at("c"), cat, 1e-6);

    // A snapshot that fails to load fails the call and leaves the loaded model in place.
    testing::write_file(model_dir() / "refs/main", "aaaa1111");
    // This snapshot was loaded at the start, yet going back to it reads the files again: only the
    // most recently loaded model is kept.
    EXPECT_EQ(classify({}).value, "The local model is missing tokenizer.json.");
    testing::write_file(model_dir() / "refs/main", "bbbb2222");
    // Its tokenizer.json is gone from disk, so this succeeds only if the failed load before it
    // left the loaded model untouched.
    EXPECT_NEAR(scores(classify({})).at("c"), cat, 1e-6);
}

TEST_F(Classifier, ASnapshotThatCannotServeFailsWithItsSentence) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        std::string error;
    };
    // The cases follow the load from missing files through parsing to the model itself. The last
    // one loads without error and fails only once the output is there: index 5 doesn't fit the
    // three classes of shape [1, 3].
    const std::vector<Case> cases = {
        {"no tokenizer", [](const fs::path& dir) { fs::remove(dir / "tokenizer.json"); },
         "The local model is missing tokenizer.json."},
        {"no config", [](const fs::path& dir) { fs::remove(dir / "config.json"); },
         "The local model is missing config.json."},
        {"config not JSON",
         [](const fs::path& dir) { testing::write_file(dir / "config.json", "{"); },
         "Failed to parse local model config: "},
        {"config of the wrong shape",
         [](const fs::path& dir) {
             testing::write_file(dir / "config.json", R"({"id2label":[]})");
         },
         "Failed to parse local model config: "},
        {"no entailment class",
         [](const fs::path& dir) {
             testing::write_file(dir / "config.json", R"({"id2label":{"0":"yes","1":"no"}})");
         },
         "This local model is not a compatible zero-shot classifier."},
        {"tokenizer not readable",
         [](const fs::path& dir) { testing::write_file(dir / "tokenizer.json", "[]"); },
         "Failed to load local model tokenizer: "},
        {"model not loadable",
         [](const fs::path& dir) { testing::write_file(dir / "onnx/model.onnx", "not a model"); },
         "Failed to load local model: "},
        {"entailment past the classes",
         [](const fs::path& dir) {
             testing::write_file(dir / "config.json", R"({"id2label":{"5":"entailment"}})");
         },
         "Local model returned an unexpected output shape: [1, 3]"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new sha per case makes the call load the spoiled files instead of reusing a model
        // loaded in an earlier round.
        const fs::path dir = install("spoiled" + std::to_string(i));
        cases[i].spoil(dir);
        const auto answer = classify({});
        ASSERT_FALSE(answer.ok) << cases[i].name;
        // Some sentences end in detail from the parser or the runtime, so only their start is
        // compared.
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(cases[i].error))
            << cases[i].name << ": " << answer.value;
    }
}

TEST_F(Classifier, AModelWithoutTokenTypesIsGivenOnlyIdsAndMask) {
    // Passing a token type input that the model doesn't declare would make the run fail, so the
    // inputs have to follow the model.
    install("untyped1", "untyped");
    EXPECT_NEAR(scores(classify({})).at("c"), share_of_greater(1.0F), 1e-6);
}

TEST_F(Classifier, BadInputIsRefusedWithItsSentenceAndLeavesTheModelServing) {
    install("0123abcd");
    Json many = Json::array();
    // 65 options, o0 to o64, are one more than allowed.
    for (int i = 0; i < 65; ++i) {
        many.push_back({{"id", "o" + std::to_string(i)}, {"label", "mat"}});
    }
    Json with_blank = many;
    // Blanking one label leaves 64 usable options. The limit is applied after blank options are
    // dropped, so this list is accepted below while the full one is refused.
    with_blank[7]["label"] = " ";
    struct Case {
        Json input;
        std::string error;
    };
    // In the first row the model, text and options are all bad, and the model's sentence wins
    // because it is checked first. The id in "not downloaded yet" appears without the spaces it
    // was passed with.
    const std::vector<Case> cases = {
        {{{"model", "  "}, {"input", ""}, {"candidates", Json::array()}},
         "Choose an on-device model."},
        {{{"input", " \n "}}, "Pass text to classify."},
        {{{"candidates", Json::array()}}, "Pass at least one classification option."},
        {{{"candidates", options({{"a", " "}, {" ", "b"}})}},
         "Pass at least one classification option."},
        {{{"candidates", many}}, "Pass 64 or fewer classification options."},
        {{{"model", " acme/other "}}, "acme/other is not downloaded yet."},
        {{{"model", "acme"}},
         "Enter a Hugging Face id like mlx-community/Qwen3-1.7B-4bit or a full URL."},
    };
    for (const Case& refused : cases) {
        const auto answer = classify(refused.input);
        EXPECT_FALSE(answer.ok) << refused.input.dump();
        EXPECT_EQ(answer.value, refused.error) << refused.input.dump();
    }
    // An unknown runtime is refused while the input is being read, so the message comes from the
    // JSON reader and is searched for as a part.
    const auto wrong_runtime = classify({{"runtime", "gguf"}});
    ASSERT_FALSE(wrong_runtime.ok);
    EXPECT_NE(wrong_runtime.value.get<std::string>().find("unknown variant `gguf`"),
              std::string::npos)
        << wrong_runtime.value;

    // Text that is not UTF-8 can only come from inside the program.
    ManagedLocalTextClassificationInput invalid{ManagedLocalModelRuntime::Onnx,
                                                "acme/nli",
                                                "caf\xC3 \xFF",
                                                {{"c", "cat"}},
                                                std::nullopt,
                                                std::nullopt};
    // 0xC3 opens a two-byte sequence that the space doesn't complete, and 0xFF can't occur in
    // UTF-8 at all.
    EXPECT_EQ(classify_managed_local_text_sync(invalid).error(),
              "Failed to tokenize text for local routing: the text is not valid UTF-8");

    const auto sixty_four = classify({{"candidates", with_blank}});
    ASSERT_TRUE(sixty_four.ok) << sixty_four.value.dump();
    EXPECT_EQ(sixty_four.value["scores"].size(), 64u);
    // All labels weigh the same, so the last option wins the tie. The success also shows that the
    // refusals above left the classifier usable.
    EXPECT_EQ(sixty_four.value["bestCandidateId"], "o64");
}

TEST_F(Classifier, ACallThatEndsAbnormallyLeavesTheClassifierUnavailable) {
    if (!testing::memory_limits_apply()) {
        GTEST_SKIP() << "this build cannot bound a child's memory";
    }
    install("0123abcd");
    // Loads the model before the child starts, so the child's first call works on a loaded model
    // and runs out of memory while classifying.
    ASSERT_TRUE(classify({}).ok);
    ManagedLocalTextClassificationInput huge{ManagedLocalModelRuntime::Onnx,
                                             "acme/nli",
                                             repeated("a ", 1 << 20),
                                             {{"c", "cat"}},
                                             std::nullopt,
                                             std::nullopt};
    // Differs from the huge input only in its text, so a failure of the later call can't be blamed
    // on the other fields.
    ManagedLocalTextClassificationInput small = huge;
    small.input = "a dog";
    // The child runs out of memory in the middle of the call, while it holds the lock.
    const auto answer = testing::run_with_memory_limit(std::size_t{24} << 20, [&] {
        // Notes that the first call really threw. Without this prefix, an answer that came from a
        // huge call ending normally could not be told apart.
        std::string ended;
        try {
            (void)classify_managed_local_text_sync(huge);
        } catch (const std::bad_alloc&) {
            ended = "out of memory; ";
        }
        // The text is tiny, so memory isn't what stops it: a call that left by an exception while
        // holding the lock makes later calls in that process report the classifier as unavailable.
        // Running this in a child keeps that state away from the other tests.
        const auto later = classify_managed_local_text_sync(small);
        return ended + (later ? std::string("classified") : later.error());
    });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "out of memory; Local text classifier is unavailable.");
}

TEST(ClassifierCommand, IsInTheAppsCommandTable) {
    // The fixture registers the commands by itself, so only this test notices if the app's own
    // table leaves the command out.
    const auto names = app::commands::build_command_registry().names();
    EXPECT_NE(std::ranges::find(names, "classify_managed_local_text"), names.end());
}

} // namespace
} // namespace tarn::models::classifier
