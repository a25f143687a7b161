/*
 * Pins down how typed model names, repository segments, file paths and the hub's JSON listings are
 * accepted, cleaned or refused. Inputs mostly stand in tables and run through one function at a
 * time, with refusals compared by their exact text. The id parser wants just an owner and a
 * repository, while the source parser also takes a file path, so "org/model/extra" fails the first
 * although the second accepts that shape.
 */
#include "models/downloads/huggingface.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace tarn::models::downloads {
namespace {

class HuggingFaceTest : public ::testing::Test {
protected:
    // The public hub's address, whatever the environment says.
    testing::ScopedEnv env{{"VESKTARN_HF_URL", std::nullopt}};
};

// One row of the id table; `repo` is not looked at when `owner` is null.
struct IdCase {
    const char* text;
    const char* owner; // null: refused
    const char* repo;
};

TEST_F(HuggingFaceTest, ModelIdsAcceptExactlyTwoPiecesWithOrWithoutTheHubAddress) {
    // Blanks are trimmed around the whole text but not around the slash: "org/ model" keeps "
    // model", while "org/ " loses its blank and has no second piece left. One trailing slash is
    // tolerated, an empty piece in the middle is not.
    const IdCase cases[] = {
        {"  org/model/  ", "org", "model"},
        {"org/ model", "org", " model"},
        {"https://huggingface.co/org/model/", "org", "model"},
        {"http://huggingface.co/org/model", "org", "model"},
        {"https://huggingface.co/org/model/tree/main", nullptr, nullptr},
        {"org/model/extra", nullptr, nullptr},
        {"org//model", nullptr, nullptr},
        {"org/ ", nullptr, nullptr},
        {"model", nullptr, nullptr},
    };
    for (const auto& item : cases) {
        const auto parsed = parse_huggingface_model_id(item.text);
        if (item.owner == nullptr) {
            ASSERT_FALSE(parsed) << item.text;
            EXPECT_EQ(parsed.error(),
                      "Enter a Hugging Face id like mlx-community/Qwen3-1.7B-4bit or a full URL.");
        } else {
            ASSERT_TRUE(parsed) << item.text;
            EXPECT_EQ(parsed->owner, item.owner) << item.text;
            EXPECT_EQ(parsed->repo, item.repo) << item.text;
        }
    }
}

struct SourceCase {
    const char* text;
    const char* owner; // null: refused with `error`
    const char* repo;
    const char* file; // null: no file
    const char* error;
};

TEST_F(HuggingFaceTest, ModelSourcesNameARepositoryAndMaybeAFile) {
    // Only "resolve/main" links yield a file; a "blob" link gives the repository alone. The rest
    // of the text is kept as it stands, including a query or a doubled slash. The pieces are split
    // but not yet validated: "https:" passes as an owner here, though
    // validate_huggingface_repo_segment refuses both a colon and an empty name.
    const SourceCase cases[] = {
        {"org/model", "org", "model", nullptr, nullptr},
        {"org/model/sub/x.gguf", "org", "model", "sub/x.gguf", nullptr},
        {"o/r/a//b", "o", "r", "a//b", nullptr},
        {"https://huggingface.co/org/model/resolve/main/x.gguf?download=1", "org", "model",
         "x.gguf?download=1", nullptr},
        {"https://huggingface.co/org/model/blob/main/x.gguf", "org", "model", nullptr, nullptr},
        {"https://example.com/a/b", "https:", "", nullptr, nullptr},
        {"/", nullptr, nullptr, nullptr, "Choose a model."},
        {"   ", nullptr, nullptr, nullptr, "Choose a model."},
        {"/org/model", nullptr, nullptr, nullptr, "Choose a Hugging Face model."},
    };
    for (const auto& item : cases) {
        const auto parsed = parse_huggingface_model_source(item.text);
        if (item.owner == nullptr) {
            ASSERT_FALSE(parsed) << item.text;
            EXPECT_EQ(parsed.error(), item.error) << item.text;
            continue;
        }
        ASSERT_TRUE(parsed) << item.text;
        EXPECT_EQ(parsed->owner, item.owner) << item.text;
        EXPECT_EQ(parsed->repo, item.repo) << item.text;
        // "(none)" stands for a missing file on both sides, so a null pointer is never compared as
        // a string.
        EXPECT_EQ(parsed->file.value_or("(none)"), item.file ? item.file : "(none)") << item.text;
    }
}

TEST_F(HuggingFaceTest, RepositorySegmentsAreTrimmedAndRefusedWithTheirLabel) {
    EXPECT_EQ(validate_huggingface_repo_segment("  org ", "owner").value_or("?"), "org");
    // A segment must be one plain folder name: separators, colons and the dot names could make a
    // path built from it point elsewhere.
    for (const char* bad : {"", " ", ".", "..", "a/b", "a\\b", "a:b"}) {
        const auto checked = validate_huggingface_repo_segment(bad, "repository");
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error(), "Selected model has an invalid Hugging Face repository.");
    }
    // The second argument only labels the message, so the same check serves both owner and
    // repository.
    EXPECT_EQ(validate_huggingface_repo_segment("", "owner").error(),
              "Selected model has an invalid Hugging Face owner.");
}

TEST_F(HuggingFaceTest, FilePathsKeepOnlyPlainNames) {
    // Empty pieces and "." inside a path are dropped, so "a//b.gguf" and "a/./b.gguf" both become
    // "a/b.gguf".
    const std::pair<const char*, const char*> good[] = {{"a//b.gguf", "a/b.gguf"},
                                                        {"a/./b.gguf", "a/b.gguf"},
                                                        {"sub/", "sub"},
                                                        {"x.gguf", "x.gguf"}};
    for (const auto& [path, cleaned] : good) {
        EXPECT_EQ(validate_huggingface_file_path(path).value_or("?"), cleaned) << path;
    }
    // A "." is refused at the very start although it is dropped further in. ".." is refused and
    // not resolved, even where "a/../b.gguf" would stay inside the folder.
    for (const char* bad :
         {"./a.gguf", "a/../b.gguf", "/a.gguf", "C:x.gguf", "a\\b.gguf", "  ", "//"}) {
        const auto checked = validate_huggingface_file_path(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error(), "Selected model path is invalid.");
    }
}

TEST_F(HuggingFaceTest, AllowedFilesGoByNameOrByCaseSensitiveEnding) {
    // Full names are matched against the last piece of the path, so "sub/LICENSE" passes like
    // "LICENSE".
    for (const char* allowed : {"LICENSE", "sub/LICENSE", "README.md", "model.safetensors",
                                "chat_template.jinja", "q/model-Q4_K_M.gguf", ".gitattributes"}) {
        EXPECT_TRUE(is_allowed_huggingface_file(allowed)) << allowed;
    }
    // Letter case counts in names and endings alike: "license" and "model.GGUF" are refused.
    for (const char* refused : {"license", "model.GGUF", "weights.onnx", "run.sh"}) {
        EXPECT_FALSE(is_allowed_huggingface_file(refused)) << refused;
    }
}

TEST_F(HuggingFaceTest, TheCacheFolderIsTheSameForTheModelsFolderAndItsHub) {
    // "hub" is appended only when the given folder does not already end in it; otherwise the
    // second call would give "hub/hub" and miss files cached through the first.
    EXPECT_EQ(huggingface_model_cache_dir("/x/models-onnx", "o", "r"),
              std::filesystem::path("/x/models-onnx/hub/models--o--r"));
    EXPECT_EQ(huggingface_model_cache_dir("/x/models-onnx/hub", "o", "r"),
              std::filesystem::path("/x/models-onnx/hub/models--o--r"));
}

TEST_F(HuggingFaceTest, TreeEntriesNeedAStringPathAndKeepOnlyWholeSizes) {
    const auto sized = read_huggingface_tree_entry(Json::parse(R"({"path":"a/b.gguf","size":12})"));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->path, "a/b.gguf");
    EXPECT_EQ(sized->size, 12u);
    // A fractional, negative or absent size leaves the size empty but keeps the entry, so callers
    // must handle files of unknown size.
    for (const char* odd :
         {R"({"path":"x","size":12.5})", R"({"path":"x","size":-1})", R"({"path":"x"})"}) {
        const auto entry = read_huggingface_tree_entry(Json::parse(odd));
        ASSERT_TRUE(entry) << odd;
        EXPECT_FALSE(entry->size) << odd;
    }
    // Without a usable path there is nothing to download, so the whole entry is refused.
    EXPECT_FALSE(read_huggingface_tree_entry(Json::parse(R"({"path":3,"size":1})")));
}

TEST_F(HuggingFaceTest, TreeEntriesGiveTheLargeFileSha256OrTheBlobIdOfAFileInGit) {
    // 40 characters is the length of a Git SHA-1 id, 64 that of a SHA-256 digest in hex.
    const std::string blob(40, 'b');
    const std::string sha(64, 'c');
    const auto small = read_huggingface_tree_entry(
        Json::parse(R"({"path":"config.json","size":2,"oid":")" + blob + R"("})"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->blob_id, blob);
    EXPECT_FALSE(small->sha256);

    // A large file's own "oid" is its pointer's: only the "lfs" digest describes its bytes.
    const auto large = read_huggingface_tree_entry(Json::parse(
        R"({"path":"m.onnx","size":9,"oid":")" + blob + R"(","lfs":{"oid":")" + sha + R"("}})"));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->sha256, sha);
    // Must stay empty: checking the downloaded bytes against the pointer's id would fail for an
    // intact file.
    EXPECT_FALSE(large->blob_id);

    // An id that is absent or a number, or the short "ab" beside an "lfs" that is no object,
    // yields no digest, yet the entry itself is still read.
    for (const char* bare : {R"({"path":"x","size":1})", R"({"path":"x","oid":7})",
                             R"({"path":"x","oid":"ab","lfs":"y"})"}) {
        const auto entry = read_huggingface_tree_entry(Json::parse(bare));
        ASSERT_TRUE(entry) << bare;
        EXPECT_FALSE(entry->sha256) << bare;
        EXPECT_FALSE(entry->blob_id) << bare;
    }
}

TEST_F(HuggingFaceTest, SnapshotSelectionTakesOnnxFilesOnlyForOnnxDownloads) {
    const std::vector<HuggingFaceSnapshotFile> files = {
        {"config.json", 1}, {"onnx/model.onnx", 2}, {"onnx/model.onnx_data", 3}, {"run.py", 4}};
    // Reduces the selection to its paths in the order returned, so the comparisons below also
    // check that the input order is kept.
    auto paths = [](const std::vector<HuggingFaceSnapshotFile>& kept) {
        std::vector<std::string> names;
        for (const auto& file : kept) {
            names.push_back(file.path);
        }
        return names;
    };
    EXPECT_EQ(paths(select_snapshot_files(files, SnapshotKind::Mlx)),
              std::vector<std::string>{"config.json"});
    // "onnx/model.onnx_data" has to come along with the model although its ending differs. The
    // extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(paths(select_snapshot_files(files, SnapshotKind::Onnx)),
              (std::vector<std::string>{"config.json", "onnx/model.onnx", "onnx/model.onnx_data"}));
}

} // namespace
} // namespace tarn::models::downloads
