/*
 * Checks what the local AI code leaves on disk in the state folder below HOME: settings, pid
 * files, model inventory, preset file and installed runtimes. The tests prepare files, call one
 * library function or a short chain of them, then read the folder back and compare text, names or
 * error messages. Functions such as load_ollama_runtime_settings take no path, so they find the
 * test's files only because the fixture points HOME at a temporary directory. Several tests build
 * on the state their own earlier steps left, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "local_ai/file_ops.hpp"
#include "local_ai/models.hpp"
#include "local_ai/ollama_payload.hpp"
#include "local_ai/ollama_settings.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/pid_file.hpp"
#include "local_ai/startup.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {
namespace {

namespace fs = std::filesystem;
using namespace local_ai;

// Members are initialised in declaration order, and each one needs those above it: home_ creates
// the directory, env_ points HOME at it, and state_ and models_ are paths derived from it.
// Destruction runs in reverse, so env_ goes before the directory does. Moving home_ down would
// make the others read an object that is not built yet.
class StateFiles : public ::testing::Test {
protected:
    TempDir home_;
    ScopedEnv env_{{"HOME", home_.path().string()}};
    fs::path state_ = home_.path() / ".vesktarn";
    fs::path models_ = state_ / "models-llamacpp";

    // Writes four bytes, which is the size the inventory test expects of each listed model. The id
    // may contain slashes and then names nested folders.
    void model(const std::string& id) { write_file(models_ / id, "gguf"); }
};

TEST_F(StateFiles, SavingSettingsKeepsOnlyValuesThatPassTheirRule) {
    OllamaRuntimeSettings given;
    // 255 is one below the smallest context length this test sees kept, so it is stored as null,
    // while 256 further down survives. Blank keep_alive and zero max_loaded_models also turn into
    // null, and q8_0 loses its surrounding spaces. A bad value is dropped and the save still
    // succeeds.
    given.context_length = 255;
    given.kv_cache_type = "  q8_0 ";
    given.keep_alive = "   ";
    given.max_loaded_models = 0;
    given.num_parallel = 2;
    given.flash_attention = false;
    const auto saved = save_ollama_runtime_settings(given);
    ASSERT_TRUE(saved) << saved.error();
    const std::string stored = R"({
  "context_length": null,
  "flash_attention": false,
  "kv_cache_type": "q8_0",
  "keep_alive": null,
  "max_loaded_models": null,
  "num_parallel": 2
})";
    // Compared as text, so key order, the two-space indent, explicit nulls and the absence of a
    // final newline all count.
    EXPECT_EQ(read_file(state_ / "local-ai" / "runtime-settings.json"), stored);
    EXPECT_EQ(json::write(load_ollama_runtime_settings()).dump(), json::write(*saved).dump());
    // A null setting yields no variable at all, and false is passed as "0" and not left out.
    EXPECT_EQ(ollama_runtime_env_vars(*saved),
              (std::vector<std::pair<std::string, std::string>>{{"OLLAMA_FLASH_ATTENTION", "0"},
                                                                {"OLLAMA_KV_CACHE_TYPE", "q8_0"},
                                                                {"OLLAMA_NUM_PARALLEL", "2"}}));

    // The type is matched with regard to case: q8_0 was kept above, but Q8_0 becomes null.
    for (const char* type : {"Q8_0", "q5_1", "fp16"}) {
        given.kv_cache_type = type;
        EXPECT_EQ(save_ollama_runtime_settings(given)->kv_cache_type, std::nullopt) << type;
    }
    // The other fields still hold what was set earlier, including the refused type fp16, which
    // shows that each field is judged by itself.
    given.context_length = 256;
    given.keep_alive = " 5m ";
    EXPECT_EQ(save_ollama_runtime_settings(given)->context_length, 256u);
    EXPECT_EQ(save_ollama_runtime_settings(given)->keep_alive, "5m");
}

TEST_F(StateFiles, ABrokenSettingsFileLoadsAsNoSettings) {
    const auto file = state_ / "local-ai" / "runtime-settings.json";
    // Three ways to be broken: text that is not JSON, an object with a repeated key, and an array
    // where an object belongs. Each gives six nulls, with no partial result: the first
    // num_parallel of 1 is not kept either.
    for (const char* text :
         {"not json", R"({"num_parallel":1,"num_parallel":2})", "[1,2,3,4,5,6,7]"}) {
        write_file(file, text);
        EXPECT_EQ(json::write(load_ollama_runtime_settings()).dump(),
                  R"({"context_length":null,"flash_attention":null,"kv_cache_type":null,)"
                  R"("keep_alive":null,"max_loaded_models":null,"num_parallel":null})")
            << text;
    }
    // Loading does not apply the minimum that saving does: 100 comes back as it stands, though a
    // save turns 255 into null. The unknown key is ignored and does not void the file.
    write_file(file, R"({"context_length":100,"other":true})");
    EXPECT_EQ(load_ollama_runtime_settings().context_length, 100u);
    // With no settings at all flash attention is still passed, as "1", so it is on unless a
    // setting says false.
    EXPECT_EQ(ollama_runtime_env_vars({}),
              (std::vector<std::pair<std::string, std::string>>{{"OLLAMA_FLASH_ATTENTION", "1"}}));
}

TEST_F(StateFiles, ThePidFileOfAKindHoldsTheBareNumber) {
    // Without a pid nothing is written, and even the pids folder is not created.
    write_provider_managed_pid(LocalAIProviderType::Llamacpp, std::nullopt);
    EXPECT_FALSE(fs::exists(state_ / "local-ai" / "pids"));
    // The largest 32-bit unsigned value, which a signed 32-bit type could not hold on the way out
    // or back.
    write_provider_managed_pid(LocalAIProviderType::Llamacpp, 4294967295u);
    EXPECT_EQ(read_file(state_ / "local-ai" / "pids" / "llamacpp.pid"), "4294967295");
    EXPECT_EQ(read_managed_pid(managed_pid_path(LocalAIProviderType::Llamacpp)), 4294967295u);
}

TEST_F(StateFiles, TheInventoryListsFirstPartsOfModelFilesByBytes) {
    // The extension counts in either case, as Model.GGUF shows, and mmproj anywhere in the name
    // excludes a file, also in either case. Of a split model just part 00001 is listed;
    // m-of-the-day.gguf is left out too, having "-of-" but no first-part number. Seven folders
    // deep is still found, eight is not.
    for (const char* id :
         {"x.gguf", "Model.GGUF", "a/b/c.ggml", "model-mmproj-f16.gguf", "llava-MMPROJ.gguf",
          "m-00001-of-00003.gguf", "m-00002-of-00003.gguf", "m-of-the-day.gguf", "notes.txt",
          "m.gguf.part", "1/2/3/4/5/6/7/deep.gguf", "1/2/3/4/5/6/7/8/deeper.gguf"}) {
        model(id);
    }
    // The link leads to a folder with a model in it. If it were followed, link/b/c.ggml would
    // appear as a second entry for the same file.
    fs::create_directory_symlink(models_ / "a", models_ / "link");
    std::vector<std::string> ids;
    for (const auto& found : list_llamacpp_managed_models(models_)) {
        ids.push_back(found.id);
        EXPECT_EQ(found.size_bytes, 4u);
    }
    // Byte order puts digits before capitals and capitals before small letters, hence 1, M, a, m,
    // x. A locale-aware or case-blind sort would move Model.GGUF.
    EXPECT_EQ(ids, (std::vector<std::string>{"1/2/3/4/5/6/7/deep.gguf", "Model.GGUF", "a/b/c.ggml",
                                             "m-00001-of-00003.gguf", "x.gguf"}));
    EXPECT_TRUE(list_llamacpp_managed_models(state_ / "missing").empty());
}

TEST_F(StateFiles, RemovingAModelPrunesTheFoldersItLeftEmpty) {
    model("org/repo/name.gguf");
    model("a/x.gguf");
    model("b/x.gguf");
    // A bare file name is looked up across folders. Two matches are an error and neither file is
    // touched; the full id then selects exactly one.
    EXPECT_EQ(remove_llamacpp_model_file(models_, "x.gguf").error(),
              "More than one local model matches 'x.gguf'. Use the full model id.");
    EXPECT_TRUE(fs::exists(models_ / "a/x.gguf"));
    EXPECT_EQ(remove_llamacpp_model_file(models_, "a/x.gguf"), true);
    EXPECT_TRUE(fs::exists(models_ / "b/x.gguf"));
    // Case and the trailing space are disregarded, so this finds org/repo/name.gguf. Both repo and
    // org become empty and are removed with it.
    EXPECT_EQ(remove_llamacpp_model_file(models_, "NAME.gguf "), true);
    EXPECT_FALSE(fs::exists(models_ / "org"));
    // An id with nothing left to look for is answered with false, not with an error.
    EXPECT_EQ(remove_llamacpp_model_file(models_, " / "), false);
    EXPECT_EQ(remove_llamacpp_model_file(models_, "b/x.gguf"), true);
    // The last model is gone by now, yet pruning stops below the models folder itself.
    EXPECT_TRUE(fs::is_directory(models_));
}

TEST_F(StateFiles, ThePresetListsEveryModelUnderTheSharedOptions) {
    const auto preset = state_ / "local-ai" / "llama-cpp" / "models-preset.ini";
    // With no models the call fails before it creates the preset, so no empty file is left for a
    // later start to pick up.
    EXPECT_EQ(write_llamacpp_models_preset(models_, preset).error(),
              "Download a model before starting local AI.");
    EXPECT_FALSE(fs::exists(preset));
    model("org/model-q4.gguf");
    ASSERT_TRUE(write_llamacpp_models_preset(models_, preset));
    // The section is named by the model id, while the model key holds the full path.
    EXPECT_EQ(read_file(preset), "version = 1\n\n[*]\nc = 32768\nnp = 1\njinja = true\n\n"
                                 "[org/model-q4.gguf]\nmodel = " +
                                     (models_ / "org/model-q4.gguf").string());
}

TEST_F(StateFiles, ThePayloadSkipsPreservedEntriesAndMergesTheManifest) {
    const auto local_ai = state_ / "local-ai";
    // The earlier manifest mixes usable names with ones that must not be carried over: ../x points
    // outside the folder and pids is a preserved entry. The merged result is bin and ollama from
    // here plus lib from the new payload, sorted.
    write_file(local_ai / ".ollama-runtime-payload.json", R"(["bin","ollama","../x","pids"])");
    write_file(local_ai / "models" / "kept", "user model");
    TempDir unpacked;
    write_file(unpacked / "ollama", "new binary");
    write_file(unpacked.path() / "lib" / "ollama" / "llama-server", "server");
    // The payload brings its own models and settings entries. Both are skipped, so the user's file
    // keeps its content and no settings file appears.
    write_file(unpacked.path() / "models" / "kept", "release model");
    write_file(unpacked / "runtime-settings.json", "{}");
    ASSERT_TRUE(install_ollama_runtime_payload(unpacked.path(), local_ai));
    EXPECT_EQ(read_file(local_ai / ".ollama-runtime-payload.json"),
              "[\n  \"bin\",\n  \"lib\",\n  \"ollama\"\n]");
    EXPECT_EQ(read_file(local_ai / "models" / "kept"), "user model");
    EXPECT_FALSE(fs::exists(local_ai / "runtime-settings.json"));
    EXPECT_TRUE(has_ollama_runtime_installed());
    // Installing may set old entries aside under a .backup- name; none may remain after success.
    for (const auto& entry : fs::directory_iterator(local_ai)) {
        EXPECT_EQ(entry.path().filename().string().find(".backup-"), std::string::npos);
    }
}

TEST_F(StateFiles, RemovingARuntimeKeepsModelsSettingsAndTheOtherRuntime) {
    const auto local_ai = state_ / "local-ai";
    for (const char* kept : {"models/llama3", "pids/llamacpp.pid", "llama-cpp/vesk-tarn-ai-cpp",
                             "runtime-settings.json", "notes.txt", "x"}) {
        write_file(local_ai / kept, "kept");
    }
    // No manifest is needed to recognise most of these; extra is the one that goes because the
    // manifest written below lists it.
    for (const char* gone : {"ollama", "lib/ollama/llama-server", "libggml-cpu.so",
                             "ollama-logo.png", "extra/file", "pids/ollama.pid"}) {
        write_file(local_ai / gone, "runtime");
    }
    write_file(state_ / "x", "outside");
    // Following these names blindly would do harm: ../x is the file outside, pids also holds the
    // other runtime's pid file, and "." is the whole local-ai folder. The files called x inside
    // and outside show that neither reading of ../x deletes anything.
    write_file(local_ai / ".ollama-runtime-payload.json", R"(["extra","../x","pids","."])");
    ASSERT_TRUE(remove_local_ai_runtime_for_provider(LocalAIProviderType::Ollama));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(local_ai)) {
        if (entry.is_regular_file()) {
            left.push_back(entry.path().lexically_relative(local_ai).string());
        }
    }
    // Directory iteration has no defined order, so the paths are sorted before the comparison. The
    // manifest is absent from the list, which means it is removed as well.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"llama-cpp/vesk-tarn-ai-cpp", "models/llama3", "notes.txt",
                                        "pids/llamacpp.pid", "runtime-settings.json", "x"}));
    EXPECT_EQ(read_file(state_ / "x"), "outside");
    ASSERT_TRUE(remove_local_ai_runtime_for_provider(LocalAIProviderType::Llamacpp));
    EXPECT_FALSE(fs::exists(local_ai / "llama-cpp"));
    EXPECT_FALSE(fs::exists(local_ai / "pids/llamacpp.pid"));
    EXPECT_TRUE(fs::exists(local_ai / "models/llama3"));
    // Removing a runtime that is already gone counts as success.
    EXPECT_TRUE(remove_local_ai_runtime_for_provider(LocalAIProviderType::Llamacpp));
}

TEST_F(StateFiles, AFailedReplacementBringsTheOldEntryBack) {
    const auto destination = state_ / "local-ai" / "llama-cpp";
    write_file(destination / "vesk-tarn-ai-cpp", "old");
    // A source that does not exist cannot be moved or copied into place.
    const auto failed = replace_directory_with_backup(home_.path() / "missing", destination);
    ASSERT_FALSE(failed);
    EXPECT_EQ(read_file(destination / "vesk-tarn-ai-cpp"), "old");
    TempDir fresh;
    write_file(fresh / "vesk-tarn-ai-cpp", "new");
    ASSERT_TRUE(replace_directory_with_backup(fresh.path(), destination));
    EXPECT_EQ(read_file(destination / "vesk-tarn-ai-cpp"), "new");
    // One entry in the parent folder means that neither the failed nor the successful replacement
    // left a backup beside the destination.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()),
        1);
}

} // namespace
} // namespace tarn::testing
