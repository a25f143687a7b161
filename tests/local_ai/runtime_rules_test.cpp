/*
 * Checks the pure rules behind the local runtimes, without processes, servers or files: reading
 * pids, process listings, model lists, version output and release assets, and matching names and
 * ids. Most tests are small tables of input and expected result, with the input printed on
 * failure. Near misses stand next to the accepted forms, because several of these rules decide
 * which process is treated as ours or which model is meant.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "local_ai/control.hpp"
#include "local_ai/http.hpp"
#include "local_ai/llamacpp_release.hpp"
#include "local_ai/managed_service_info.hpp"
#include "local_ai/models.hpp"
#include "local_ai/pid_file.hpp"
#include "local_ai/process.hpp"
#include "local_ai/snapshot.hpp"
#include "local_ai/startup.hpp"

namespace tarn::testing {
namespace {

using namespace local_ai;

TEST(LocalAiRules, PidFileTextsReadAsTheirNumberOrNothing) {
    // Surrounding blanks, a plus sign and leading zeros are accepted; a minus sign, inner blanks
    // and trailing letters are not. 4294967295 is the largest value of 32 bits, so the next number
    // gives nothing instead of wrapping to 0.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
        {"1234\n", 1234},
        {" 1234 ", 1234},
        {"+42", 42},
        {"0", 0},
        {"007", 7},
        {"-1", {}},
        {"", {}},
        {"+", {}},
        {"12a", {}},
        {"4294967296", {}},
        {"4294967295", 4294967295u},
        {"1 2", {}}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_managed_pid(text), expected) << text;
    }
}

TEST(LocalAiRules, OnlyCommandsRunningTheExecutableCount) {
    const std::string executable = "/home/u/.vesktarn/local-ai/ollama";
    const std::string ps = "    1 /sbin/init\n"
                           "  200 /home/u/.vesktarn/local-ai/ollama serve\n"
                           "  201 /home/u/.vesktarn/local-ai/ollama runner --model x\r\n"
                           "  300 less /home/u/.vesktarn/local-ai/ollama.log\n"
                           "  301 /home/u/.vesktarn/local-ai/ollama.log.sh\n"
                           "+302 /home/u/.vesktarn/local-ai/ollama\n"
                           "   x /home/u/.vesktarn/local-ai/ollama serve\n";
    EXPECT_EQ(pids_running_executable(ps, executable), (std::vector<std::uint32_t>{200, 201, 302}));
}

TEST(LocalAiRules, TheRuntimeLaunchedOnTheHostFromFlatpakCountsAsOurs) {
    const std::string executable = "/home/u/.var/app/x/.vesktarn/local-ai/ollama";
    struct Case {
        std::string command;
        bool ours;
    };
    // A flatpak-spawn command counts only if it carries --host and the first word after its
    // options is the executable itself. Running less on the path, adding ".log", or hiding the
    // launcher behind "sh -c" or another program name does not count. The third case separates the
    // words with a tab.
    const Case cases[] = {
        {"flatpak-spawn --host --env=OLLAMA_HOST=127.0.0.1:11434 --env=OLLAMA_MODELS=/m " +
             executable + " serve",
         true},
        {"/usr/bin/flatpak-spawn --host " + executable + " serve", true},
        {"flatpak-spawn --watch-bus --host	" + executable, true},
        {"flatpak-spawn " + executable + " serve", false},
        {"flatpak-spawn --host less " + executable, false},
        {"flatpak-spawn --host " + executable + ".log", false},
        {"my-flatpak-spawn --host " + executable + " serve", false},
        {"sh -c flatpak-spawn --host " + executable, false},
    };
    for (const Case& test : cases) {
        const std::vector<std::uint32_t> expected =
            test.ours ? std::vector<std::uint32_t>{42} : std::vector<std::uint32_t>{};
        EXPECT_EQ(pids_running_executable("   42 " + test.command + "\n", executable), expected)
            << test.command;
    }
}

TEST(LocalAiRules, BaseUrlsLoseSurroundingBlanksAndTrailingSlashes) {
    EXPECT_EQ(normalize_base_url("  http://127.0.0.1:11434/// "), "http://127.0.0.1:11434");
    // Nothing is left once the slashes are gone, and the result is an empty string, not an error.
    // A path such as /api is kept.
    EXPECT_EQ(normalize_base_url("///"), "");
    EXPECT_EQ(normalize_base_url("http://h/api/"), "http://h/api");
}

TEST(LocalAiRules, ModelListingsKeepStringNamesSortedByBytes) {
    // Entries without a string "name" are dropped, here the one with only "model" and the one
    // named 3. Sorting by bytes puts capitals first, so "B" comes before "a".
    EXPECT_EQ(
        parse_models(Json::parse(
            R"({"models":[{"name":"b"},{"name":"a"},{"model":"c"},{"name":3},{"name":"B"}]})")),
        (std::vector<std::string>{"B", "a", "b"}));
    // An object where a list is expected gives no models.
    EXPECT_EQ(parse_models(Json::parse(R"({"models":{}})")), std::vector<std::string>{});
    EXPECT_EQ(parse_openai_models(Json::parse(R"({"data":[{"id":"z"},{"id":"A"}]})")),
              (std::vector<std::string>{"A", "z"}));
}

// "model" stands in only when "name" is missing. A name that is present but null stays null, so
// the second entry does not become "x". Even the bare 7 keeps its place as a row of nulls, and a
// size of 0 stays 0.
TEST(LocalAiRules, LoadedModelsTakeNameThenModelAndNullsForTheRest) {
    const Json loaded = loaded_models_of(Json::parse(
        R"({"models":[{"model":"m","size_vram":0},{"name":null,"model":"x","context_length":8},7]})"));
    EXPECT_EQ(loaded.dump(), R"([{"context_length":null,"name":"m","size_vram":0},)"
                             R"({"context_length":8,"name":null,"size_vram":null},)"
                             R"({"context_length":null,"name":null,"size_vram":null}])");
}

TEST(LocalAiRules, VersionOutputGivesTheBuildName) {
    // The first line with text decides. After "version:" the first word is taken and gets a "b"
    // unless it has one. Without that exact prefix the first word is used as it is, which is why
    // "Version: 6123" gives "Version:". Blank output gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"version: 6123 (a1b2c3d)\nbuilt with cc\n", "b6123"},
        {"version: b6123\n", "b6123"},
        {"\n\n  version:   42 x\n", "b42"},
        {"6123abc", "6123abc"},
        {"Version: 6123", "Version:"},
        {" \n\t\n", std::nullopt}};
    for (const auto& [output, expected] : cases) {
        EXPECT_EQ(parse_llamacpp_version_output(output), expected) << output;
    }
}

TEST(LocalAiRules, ModelRequestsMatchIdFileNameOrTail) {
    const std::filesystem::path path = "/m/org/model-q4.gguf";
    const std::string id = "org/model-q4.gguf";
    for (const std::string request :
         {"org/model-q4.gguf", "  org/model-q4.gguf ", "ORG/Model-Q4.GGUF/", "org\\model-q4.gguf",
          "model-q4.gguf", "https://huggingface.co/org/model-q4/resolve/main/x.gguf"}) {
        // The link names x.gguf, which is not this model's file, so it is the only request in the
        // list that must not match.
        const bool hub = request.starts_with("https");
        EXPECT_EQ(model_matches_request(id, path, request), !hub) << request;
    }
    // The end of a file name is not enough; a whole name is needed. A request of only blanks and
    // slashes matches nothing.
    EXPECT_FALSE(model_matches_request(id, path, "q4.gguf"));
    EXPECT_FALSE(model_matches_request(id, path, " // "));
    const std::filesystem::path nested = "/m/x/org/model-q4/sub/f.gguf";
    // A link matches when the model's path ends in the repository followed by the file, here
    // org/model-q4/sub/f.gguf. The next case has the same file name under another folder and
    // fails.
    EXPECT_TRUE(
        model_matches_request("x/org/model-q4/sub/f.gguf", nested,
                              "https://huggingface.co/org/model-q4/resolve/main/sub/f.gguf"));
    EXPECT_FALSE(
        model_matches_request("other/f.gguf", "/m/other/f.gguf",
                              "https://huggingface.co/org/model-q4/resolve/main/sub/f.gguf"));
    // A link to the repository alone names no file and so matches no model.
    EXPECT_FALSE(model_matches_request("org/model-q4", "/m/org/model-q4",
                                       "https://huggingface.co/org/model-q4"));
}

TEST(LocalAiRules, ManagedServiceIdsMapExactlyToKinds) {
    EXPECT_EQ(provider_type_for_managed_service_id("local-ai-llamacpp"),
              LocalAIProviderType::Llamacpp);
    EXPECT_EQ(provider_type_for_managed_service_id("local-ai-ollama"), LocalAIProviderType::Ollama);
    // Ids are compared as they stand, without trimming or folding case, and the error repeats the
    // text it was given.
    for (const std::string id : {"Local-AI-llamacpp", "local-ai-llamacpp ", ""}) {
        EXPECT_EQ(provider_type_for_managed_service_id(id).error(),
                  "Unknown managed service: " + id);
    }
    EXPECT_EQ(local_ai_external_endpoint_conflict_message(LocalAIProviderType::Llamacpp),
              "LLaMA.cpp is already running outside Tarn. Stop it before starting the "
              "Tarn-managed service.");
}

TEST(LocalAiRules, KindsAndActionsReadOnlyTheirExactTexts) {
    EXPECT_EQ(json::read<LocalAIProviderType>(Json("llamacpp")), LocalAIProviderType::Llamacpp);
    // Unlike model requests, these texts are not trimmed or compared without case.
    for (const char* text : {"Ollama", " ollama", "llama.cpp"}) {
        EXPECT_FALSE(json::read<LocalAIProviderType>(Json(text))) << text;
    }
    EXPECT_EQ(json::read<LocalAIControlAction>(Json("repair")), LocalAIControlAction::Repair);
    for (const char* text : {"Start", "pause", "install"}) {
        EXPECT_FALSE(json::read<LocalAIControlAction>(Json(text))) << text;
    }
}

TEST(LocalAiRules, TheReleaseArchiveIsTheUbuntuVulkanBuildOfTheTag) {
    // The zip and the upper-case name come before the right asset, so picking the first that looks
    // similar would return "z" or "caps".
    GitHubRelease release{"b6123",
                          false,
                          false,
                          {{"llama-b6123-bin-ubuntu-vulkan-x64.zip", "z"},
                           {"LLAMA-B6123-BIN-UBUNTU-VULKAN-X64.TAR.GZ", "caps"},
                           {"llama-b6123-bin-ubuntu-vulkan-x64.tar.gz", "right"}}};
    const auto spec = llamacpp_archive_spec(release);
    ASSERT_TRUE(spec) << spec.error();
    EXPECT_EQ(spec->download_url, "right");
    EXPECT_EQ(spec->archive_name, "llama-b6123-bin-ubuntu-vulkan-x64.tar.gz");
    // Drops the right asset. The two near misses that remain must not serve as a fallback.
    release.assets.pop_back();
    EXPECT_EQ(llamacpp_archive_spec(release).error(),
              "Could not find a compatible Local AI release archive for this machine.");
    // The asset list still lacks a match, yet the error is now about the tag, so the tag's form is
    // checked first. A capital B is not accepted.
    release.tag_name = "B6123";
    EXPECT_EQ(llamacpp_archive_spec(release).error(),
              "Local AI release tag has an unexpected format.");
}

TEST(LocalAiRules, MissingTablesAndColumnsAreNoSavedWish) {
    EXPECT_TRUE(managed_services_table_is_unavailable("no such table: managed_services"));
    // The phrase is recognised inside a longer message too. A locked database is a different
    // failure and must not pass for a missing wish.
    EXPECT_TRUE(
        managed_services_table_is_unavailable("prepare failed: no such column: autostart in"));
    EXPECT_FALSE(managed_services_table_is_unavailable("database is locked"));
}

} // namespace
} // namespace tarn::testing
