/*
 * Checks how an installed ONNX model is found on disk: which snapshot counts as installed, which
 * model file in it is loaded, and what status is reported. HOME points at a temporary directory,
 * so the lookups by owner and name search a hub folder that the tests fill themselves. Files are
 * chosen by name, place and kind alone, so their content is a dummy word. The last test covers how
 * the runtime value is read from and written to JSON.
 */
#include "models/classifier/model_files.hpp"

#include <gtest/gtest.h>

#include "models/classifier/model_status.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::models::classifier {
namespace {

namespace fs = std::filesystem;

class ModelFiles : public ::testing::Test {
protected:
    fs::path model_dir() const {
        return home_.path() / ".vesktarn/models-onnx/hub/models--acme--nli";
    }
    fs::path snapshot(const std::string& name) const { return model_dir() / "snapshots" / name; }

    // Writes `relative` below the snapshot folder.
    void put(const std::string& snapshot_name, const std::string& relative) const {
        const fs::path file = snapshot(snapshot_name) / relative;
        fs::create_directories(file.parent_path());
        testing::write_file(file, "weights");
    }

    // Ranks the given files and returns them in sorted order as "rank path". The files need not
    // exist, because the rank follows from the path alone.
    std::vector<std::string> relative_paths(const std::string& snapshot_name,
                                            const std::vector<std::string>& files) const {
        std::vector<OnnxModelFileRank> ranks;
        for (const auto& file : files) {
            ranks.push_back(
                onnx_model_file_rank(snapshot(snapshot_name), snapshot(snapshot_name) / file));
        }
        std::ranges::stable_sort(ranks);
        std::vector<std::string> order;
        for (const auto& rank : ranks) {
            order.push_back(std::to_string(rank.rank) + " " + rank.relative_path);
        }
        return order;
    }

    // Declared before env_, whose initialiser reads its path; members are built in declaration
    // order, and the environment is restored before the folder goes away.
    testing::TempDir home_{"tarn-classifier-files"};
    testing::ScopedEnv env_{{"HOME", home_.path().string()}};
};

TEST_F(ModelFiles, AModelFileCountsDownToEightLevelsBelowTheSnapshotAndNoDeeper) {
    // Eight folders put the file itself on the ninth level, one too deep. All the lookups below
    // have to agree that nothing is there.
    put("deep", "1/2/3/4/5/6/7/8/model.onnx");
    EXPECT_FALSE(snapshot_contains_onnx_file(snapshot("deep")));
    EXPECT_FALSE(installed_onnx_model_snapshot_dir("acme", "nli"));
    EXPECT_FALSE(preferred_onnx_model_file(snapshot("deep")));
    // A model that isn't installed is a successful answer with installed set to false, not an
    // error.
    const auto absent = managed_local_model_status({ManagedLocalModelRuntime::Onnx, "acme/nli"});
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_FALSE(absent->installed);

    // Seven folders put this file on the eighth level, the last one searched. The .onnx file one
    // level deeper is still there and would rank ahead of an .ort file, so the choice below also
    // shows that it stays unseen.
    put("deep", "1/2/3/4/5/6/7/model.ort");
    EXPECT_TRUE(snapshot_contains_onnx_file(snapshot("deep")));
    // No refs/main exists here, so a snapshot holding a model file is found without a ref.
    EXPECT_EQ(installed_onnx_model_snapshot_dir("acme", "nli"), snapshot("deep"));
    EXPECT_EQ(preferred_onnx_model_file(snapshot("deep")),
              snapshot("deep") / "1/2/3/4/5/6/7/model.ort");
}

TEST_F(ModelFiles, TheModelFileToLoadGoesByRankThenByPath) {
    // The two files of rank 0 go in with onnx/model.onnx first and come out with model.onnx first,
    // so equal ranks are ordered by path and not by the order given.
    EXPECT_EQ(
        relative_paths("s", {"decoder.onnx", "model.ort", "onnx/model.onnx",
                             "onnx/model_quantized.onnx", "model.onnx"}),
        (std::vector<std::string>{"0 model.onnx", "0 onnx/model.onnx",
                                  "1 onnx/model_quantized.onnx", "2 decoder.onnx", "3 model.ort"}));
    // A file outside the snapshot has no relative form and keeps its full path.
    EXPECT_EQ(onnx_model_file_rank(snapshot("s"), "/elsewhere/a.onnx").relative_path,
              "/elsewhere/a.onnx");
    EXPECT_EQ(onnx_model_file_rank(snapshot("s"), snapshot("s") / "a.ort").rank, 3);

    struct Case {
        std::vector<std::string> files;
        std::string preferred;
    };
    const std::vector<Case> cases = {
        {{"onnx/model.onnx", "model.onnx", "onnx/model_quantized.onnx"}, "model.onnx"},
        {{"onnx/model_quantized.onnx", "onnx/model_fp16.onnx"}, "onnx/model_fp16.onnx"},
        {{"model.ort"}, "model.ort"},
        {{"decoder.ort", "weights/decoder.onnx"}, "weights/decoder.onnx"},
        {{"onnx/model_fp16.onnx", "onnx/model.onnx"}, "onnx/model.onnx"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A snapshot per case keeps the files of one case from being candidates in the next.
        const std::string name = "case" + std::to_string(i);
        for (const auto& file : cases[i].files) {
            put(name, file);
        }
        EXPECT_EQ(preferred_onnx_model_file(snapshot(name)), snapshot(name) / cases[i].preferred)
            << name;
    }

    // A link to a model file is not one.
    put("linked", "onnx/real.onnx");
    // The link has a name of rank 0 and would win over real.onnx if links were followed.
    fs::create_symlink(snapshot("linked") / "onnx/real.onnx", snapshot("linked") / "model.onnx");
    EXPECT_EQ(preferred_onnx_model_file(snapshot("linked")), snapshot("linked") / "onnx/real.onnx");
}

TEST_F(ModelFiles, NamedFilesAreTakenAtTheTopFirstAndAtMostFourLevelsDown) {
    put("s", "tokenizer.json");
    put("s", "sub/tokenizer.json");
    // The file itself counts as a level: a/b/c/config.json is on the fourth and is found, while
    // a/b/c/d/vocab.txt is on the fifth and isn't.
    put("s", "a/b/c/config.json");
    put("s", "a/b/c/d/vocab.txt");
    EXPECT_EQ(preferred_file(snapshot("s"), "tokenizer.json"), snapshot("s") / "tokenizer.json");
    EXPECT_EQ(preferred_file(snapshot("s"), "config.json"), snapshot("s") / "a/b/c/config.json");
    EXPECT_FALSE(preferred_file(snapshot("s"), "vocab.txt"));
    // Names must match in case as well, so the config.json found above doesn't answer for
    // Config.json.
    EXPECT_FALSE(preferred_file(snapshot("s"), "Config.json"));
}

TEST_F(ModelFiles, TheInstalledSnapshotIsTheOneTheRefNamesWhenItHoldsAModel) {
    EXPECT_FALSE(installed_onnx_model_path("acme", "nli"));
    put("old", "onnx/model.onnx");
    put("new", "onnx/model.onnx");
    // The ref ends in a newline, as a file written by a tool often does; it has to be trimmed
    // before it can name a folder.
    testing::write_file(model_dir() / "refs/main", "new\n");
    EXPECT_EQ(installed_onnx_model_snapshot_dir("acme", "nli"), snapshot("new"));
    // The installed path is the model's own folder, not the snapshot inside it.
    EXPECT_EQ(installed_onnx_model_path("acme", "nli"), model_dir());

    // A ref naming a snapshot without a model file falls back to one that has it.
    fs::remove_all(snapshot("new"));
    // The folder named by the ref exists again but holds only a config, so existence alone must
    // not be enough to choose it.
    put("new", "config.json");
    EXPECT_EQ(installed_onnx_model_snapshot_dir("acme", "nli"), snapshot("old"));

    // Spaces around the id are ignored for the lookup, but the status repeats the model exactly as
    // it was given.
    const auto status = managed_local_model_status({ManagedLocalModelRuntime::Onnx, " acme/nli "});
    ASSERT_TRUE(status) << status.error();
    // Comparing the dumped text also fixes the order of the keys and that an absent message is
    // written as null.
    EXPECT_EQ(json::write(*status).dump(),
              R"({"runtime":"onnx","model":" acme/nli ","installed":true,"path":")" +
                  model_dir().string() + R"(","message":null})");
    EXPECT_EQ(managed_local_model_status({ManagedLocalModelRuntime::Onnx, "acme"}).error(),
              "Enter a Hugging Face id like mlx-community/Qwen3-1.7B-4bit or a full URL.");
}

TEST(ManagedLocalModelRuntimeValue, IsReadFromItsNameOrFromAUnitObject) {
    // A variant without data may come as its bare name or as an object with that name and null. An
    // object with a value other than null, or with two keys, is refused below.
    for (const char* accepted : {R"("onnx")", R"({"onnx":null})"}) {
        const auto read = json::read<ManagedLocalModelStatusInput>(
            Json::parse(std::string(R"({"model":"acme/nli","runtime":)") + accepted + "}"));
        EXPECT_TRUE(read) << accepted << ": " << read.error();
    }
    struct Case {
        const char* runtime;
        const char* error;
    };
    for (const Case& refused : {
             Case{R"("gguf")", "unknown variant `gguf`, expected `onnx`"},
             Case{R"({"gguf":null})", "unknown variant `gguf`, expected `onnx`"},
             Case{R"({"onnx":1})", "invalid type: integer `1`, expected unit variant"},
             Case{R"({"onnx":null,"gguf":null})",
                  "invalid type: map, expected enum ManagedLocalModelRuntime"},
         }) {
        const auto read = json::read<ManagedLocalModelRuntime>(Json::parse(refused.runtime));
        ASSERT_FALSE(read) << refused.runtime;
        // Searched for inside the error, so the reader may add context around the message.
        EXPECT_NE(read.error().find(refused.error), std::string::npos)
            << refused.runtime << ": " << read.error();
    }
    EXPECT_EQ(json::write(ManagedLocalModelRuntime::Onnx), "onnx");
}

} // namespace
} // namespace tarn::models::classifier
