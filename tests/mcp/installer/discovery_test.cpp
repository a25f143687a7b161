/*
 * Exercises how a repository folder is searched for a runnable MCP server, and how the names and
 * pyproject text behind that search are read. The fixture tests lay out package files in a
 * temporary repository and then call the locator, with an optional server path or hint, checking
 * either the chosen package or the exact error text. The error texts are compared whole because
 * they tell the caller how to retry. The remaining tests call the name helpers and the pyproject
 * reader directly on strings, without touching the disk.
 */
#include "mcp/installer/discovery.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "mcp/installer/pyproject.hpp"
#include "support/memory_limit.hpp"
#include "support/temp_dir.hpp"

namespace tarn::mcp::installer {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so every test starts from an empty
// repository folder and the packages of one test can't become candidates in another.
class Discovery : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        // An output stream doesn't create missing folders; without this step a nested name such as
        // packages/alpha/package.json would silently write nothing.
        fs::create_directories((repo_.path() / name).parent_path());
        // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
        // the file closed before the locator looks at it.
        std::ofstream(repo_.path() / name) << text;
    }
    // With neither argument the locator has to decide from the files alone; a server path names
    // the package outright, while a hint ranks the candidates.
    Result<LocatedMcpServer> locate(std::optional<std::string> server_path = std::nullopt,
                                    std::optional<std::string> hint = std::nullopt) {
        return locate_mcp_server_in_repository(repo_.path(), server_path, hint);
    }

    tarn::testing::TempDir repo_;
};

TEST_F(Discovery, ATopLevelNodePackageIsChosenWithItsEntryAndManager) {
    write("package.json",
          R"({"name":"@scope/server-github","bin":{"gh":"cli.js"},"mcpName":"io.github.scope/gh",
                              "packageManager":"pnpm@9","scripts":{"build":"tsc"}})");
    // This is npm's lock file, yet pnpm is expected below: the packageManager field of
    // package.json outranks a lock file lying beside it.
    write("package-lock.json", "{}");
    const auto located = locate();
    ASSERT_TRUE(located) << located.error();
    EXPECT_EQ(located->display_name, "github");
    const auto& node = std::get<NodeRuntime>(located->runtime);
    EXPECT_EQ(node.entry, "cli.js");
    EXPECT_TRUE(node.has_build_script);
    EXPECT_FALSE(node.in_workspace);
    EXPECT_EQ(node.package_manager, NodePackageManager::Pnpm);
}

// Walks one repository through the ways of settling an ambiguous search: no hint lists the
// candidates, a hint that fits both equally still fails, and a hint that fits one better selects
// it. "mcp" occurs in alpha-mcp and beta-mcp alike and so ties, while "Beta" favours beta-mcp
// whatever its case.
TEST_F(Discovery, SeveralPackagesNeedAHintThatScoresStrictlyHigher) {
    write("packages/alpha/package.json", R"({"name":"alpha-mcp","main":"index.js"})");
    write("packages/beta/package.json", R"({"name":"beta-mcp","main":"index.js"})");
    // This package and the one in dist have an entry and the keyword in their names, so they would
    // qualify by content. Their absence from the lists below shows that both folders are left out
    // of the search.
    write("packages/beta/node_modules/x/package.json", R"({"name":"x-mcp","main":"i.js"})");
    write("dist/package.json", R"({"name":"dist-mcp","main":"i.js"})");
    // An empty workspace file is enough: its presence at the top is what makes in_workspace true
    // for packages/beta.
    write("pnpm-workspace.yaml", "");
    EXPECT_EQ(locate().error(), "Multiple runnable MCP server packages found. Retry with "
                                "server_path set to one of: packages/alpha, packages/beta");
    EXPECT_EQ(locate(std::nullopt, "mcp").error(),
              "Multiple MCP server packages matched equally well. Retry with server_path set to "
              "one of: packages/alpha, packages/beta");
    const auto beta = locate(std::nullopt, "Beta");
    ASSERT_TRUE(beta) << beta.error();
    EXPECT_EQ(beta->package_dir.filename(), "beta");
    EXPECT_TRUE(std::get<NodeRuntime>(beta->runtime).in_workspace);
    // The path is checked for existence first, so the same argument fails here and succeeds once
    // the file is written. A path to a file then selects the package around it, not the file
    // itself.
    EXPECT_EQ(locate("packages/alpha/index.js").error(),
              "server_path 'packages/alpha/index.js' not found");
    write("packages/alpha/index.js", "");
    const auto chosen = locate("packages/alpha/index.js");
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->display_name, "alpha-mcp");
}

TEST_F(Discovery, PythonPackagesRunTheirScriptOrServerPy) {
    // The dependency array spans several lines and has a closing bracket on a line of its own,
    // which must not be taken for a table header; otherwise the scripts table after it would be
    // lost.
    write("py/pyproject.toml", "[project]\nname = \"weather-mcp\"\ndependencies = [\n  \"x\",\n"
                               "]\n\n[project.scripts]\nweather = \"w:main\"\n");
    write("py/server.py", "");
    const auto located = locate();
    ASSERT_TRUE(located) << located.error();
    const auto& python = std::get<PythonRuntime>(located->runtime);
    EXPECT_EQ(python.script, "weather");
    EXPECT_TRUE(python.has_server_py);
    EXPECT_EQ(located->display_name, "weather-mcp");
}

TEST_F(Discovery, FoldersWithoutTheKeywordOrRunnableFilesAreNoCandidates) {
    // Has an entry point but no MCP keyword, whereas the tool folder has a setup file and neither
    // the keyword nor something to run. Naming lib outright doesn't waive the check, it just
    // changes the error.
    write("lib/package.json", R"({"name":"left-pad","main":"index.js"})");
    write("tool/setup.py", "");
    EXPECT_EQ(locate().error(), "No runnable MCP server package found. Retry with server_path "
                                "or provide command explicitly.");
    EXPECT_EQ(locate("lib").error(),
              "server_path 'lib' does not look like a runnable MCP server package");
}

TEST_F(Discovery, AHugePackageFileIsSkippedWithoutBeingReadWhole) {
    write("packages/huge-mcp/package.json", R"({"name":"huge-mcp","main":"index.js"})");
    // Extending the file pads it with zeros to 4 GiB, eight times the 512 MiB the search is
    // allowed below. The operand is a 64-bit type because 4 << 30 overflows a 32-bit int.
    fs::resize_file(repo_.path() / "packages/huge-mcp/package.json", std::uintmax_t{4} << 30U);
    write("packages/small-mcp/package.json", R"({"name":"small-mcp","main":"index.js"})");
    // Returns the error text in place of the folder name on failure, so the comparison at the end
    // shows what went wrong. If the huge package were still a candidate, that text would be the
    // one about multiple packages.
    const auto answer = tarn::testing::run_with_memory_limit(512U << 20U, [this] {
        const auto located = locate();
        return located ? located->package_dir.filename().string() : located.error();
    });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "small-mcp");
}

// Match keys are lowercased and lose their punctuation. Display names keep the last non-blank path
// segment and lose a single leading prefix: "mcp-server-fetch" becomes "server-fetch", not
// "fetch", and "a/ /" falls back to "a" because the later segments are blank.
TEST(DiscoveryNames, MatchKeysKeywordsAndDisplayNames) {
    EXPECT_EQ(normalize_match_key("My-Server_2"), "myserver2");
    EXPECT_TRUE(contains_mcp_keyword("Model Context Protocol"));
    EXPECT_FALSE(contains_mcp_keyword("server"));
    EXPECT_EQ(clean_server_display_name("@scope/server-github"), "github");
    EXPECT_EQ(clean_server_display_name("mcp-server-fetch"), "server-fetch");
    EXPECT_EQ(clean_server_display_name("a/ /"), "a");
    EXPECT_EQ(clean_server_display_name(""), "");
}

TEST(PyProjectReader, ReadsTheProjectTableAndScriptNames) {
    // Packs the awkward spots of the format into one text: a name in another table that must be
    // ignored, both quote styles, escaped quotes, trailing comments, and a dependency whose own
    // brackets must not close the array. The scripts are written b before a, yet come back sorted.
    const auto project = read_pyproject("# c\n[build-system]\nname = \"no\"\n[project]\nname = "
                                        "'demo' # n\ndescription = \"An \\\"MCP\\\" tool\"\n"
                                        "dependencies = [ # d\n  \"httpx>=0.27\",\n 'mcp[cli]' ,"
                                        "\n]\n"
                                        "[project.scripts]\nb = \"m:b\"\n\"a\" = \"m:a\"\n");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->name, "demo");
    EXPECT_EQ(project->description, "An \"MCP\" tool");
    EXPECT_EQ(project->scripts, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(project->script_targets,
              (std::map<std::string, std::string>{{"a", "m:a"}, {"b", "m:b"}}));
    EXPECT_EQ(project->dependencies, (std::vector<std::string>{"httpx>=0.27", "mcp[cli]"}));
    // A table header without its closing bracket fails the whole read, unlike the malformed
    // scripts value in the next test, which loses just the scripts.
    EXPECT_FALSE(read_pyproject("[project\nname = \"x\"\n"));
}

TEST(PyProjectReader, TakesScriptsAsAnInlineTableOfTheProject) {
    using Targets = std::map<std::string, std::string>;
    // The optional separates two outcomes: an empty list means the project declares scripts = {},
    // while no value means no usable scripts table was found.
    struct Case {
        std::string text;
        std::optional<std::vector<std::string>> scripts;
        Targets targets;
    };
    // The first four tables are accepted, including a trailing comma, a quoted key and a table
    // spread over lines. The last three yield no scripts: one belongs to another table, one maps
    // to a number, and one is never closed.
    const Case cases[] = {
        {"[project]\nname = \"demo\"\nscripts = { serve = \"demo.cli:main\" }\n",
         std::vector<std::string>{"serve"},
         Targets{{"serve", "demo.cli:main"}}},
        {"[project]\nscripts = {b='m:b', \"a-b\" = \"m:a\",} # two\n",
         std::vector<std::string>{"a-b", "b"},
         Targets{{"a-b", "m:a"}, {"b", "m:b"}}},
        {"[project]\nscripts = { # over lines\n  z_1 = \"m:z\",\n}\nname = \"demo\"\n",
         std::vector<std::string>{"z_1"},
         Targets{{"z_1", "m:z"}}},
        {"[project]\nscripts = {}\n", std::vector<std::string>{}, Targets{}},
        {"[tool.demo]\nscripts = { x = \"m:x\" }\n", std::nullopt, Targets{}},
        {"[project]\nscripts = { x = 1 }\n", std::nullopt, Targets{}},
        {"[project]\nscripts = { x = \"m:x\"\n", std::nullopt, Targets{}},
    };
    for (const Case& test : cases) {
        const auto project = read_pyproject(test.text);
        ASSERT_TRUE(project) << test.text;
        EXPECT_EQ(project->scripts, test.scripts) << test.text;
        EXPECT_EQ(project->script_targets, test.targets) << test.text;
    }
    // In this case the name follows the multi-line table, so finding it proves that reading
    // resumes right after the closing brace.
    const auto named = read_pyproject(cases[2].text);
    EXPECT_EQ(named->name, "demo");
}

} // namespace
} // namespace tarn::mcp::installer
