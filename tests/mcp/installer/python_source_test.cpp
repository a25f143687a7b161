/*
 * Checks the helpers that write console scripts for a Python server and that screen its
 * requirements before an install without repository scripts. A script's name becomes a file name
 * and its target becomes Python source, so each is validated before anything is written. The tests
 * use a temporary bin folder and look for stray files after every group of refusals.
 */
#include "mcp/installer/python_source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace tarn::mcp::installer {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PythonSource, AConsoleScriptCallsItsTargetAndNothingElse) {
    tarn::testing::TempDir bin;
    // Spaces around the target and the trailing extras in brackets are dropped. For a dotted
    // function the first part is imported and the rest is reached through it: app.main gives
    // "import app" and then app.main().
    ASSERT_TRUE(write_console_script(bin.path(), "serve", " pkg.server:app.main [cli] "));
    EXPECT_EQ(read_file(bin / "serve"),
              "import sys\nfrom pkg.server import app\nsys.exit(app.main())\n");

    // The target is pasted into source code, so anything beyond module:function must be refused;
    // "pkg:main;import os" would otherwise add a statement of its own.
    for (const auto* target : {"os:system('id')", "pkg", "pkg:", ":main", "a b:main",
                               "pkg:main;import os", "1pkg:main"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(write_console_script(bin.path(), "bad", target).error(),
                  std::string("Python entry script 'bad' names '") + target +
                      "', which is not a function of a module");
    }
    EXPECT_FALSE(std::filesystem::exists(bin / "bad"));
}

TEST(PythonSource, AConsoleScriptIsAPlainFileNewInItsFolder) {
    tarn::testing::TempDir top;
    const auto bin = top / "bin";
    std::filesystem::create_directories(bin);
    for (const auto* name : {"echo-mcp", "a.b_c-1", "9serve"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(check_script_name(name));
        EXPECT_TRUE(write_console_script(bin, name, "pkg:main"));
        EXPECT_TRUE(std::filesystem::is_regular_file(bin / name));
    }
    // An absolute path to a place beside bin. Joined to bin it would replace that folder
    // altogether, so it must fail just as "../outside" does.
    const auto outside = (top / "outside").string();
    for (const auto& name :
         {std::string(""), std::string("."), std::string(".."), std::string("../outside"),
          std::string("sub/serve"), outside, std::string(".hidden"), std::string("-serve"),
          std::string("a b"), std::string("serve\n")}) {
        SCOPED_TRACE(name);
        const auto text = "Python entry script '" + name + "' is not a plain file name";
        // Both functions must give the same text, so the writer can't be used to get around the
        // name check.
        EXPECT_EQ(check_script_name(name).error(), text);
        EXPECT_EQ(write_console_script(bin, name, "pkg:main").error(), text);
    }
    EXPECT_FALSE(std::filesystem::exists(top / "outside"));

    // A name already in the folder, a link above all, is never written through.
    std::ofstream(top / "kept") << "kept";
    std::filesystem::create_symlink(top / "kept", bin / "linked");
    // The first name is the link just made, the second a regular file written by the loop above;
    // the writer refuses both instead of replacing them.
    for (const auto* name : {"linked", "echo-mcp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_console_script(bin, name, "pkg:main").error(),
                  "Failed to write " + (bin / name).string() + ": File exists");
    }
    EXPECT_EQ(read_file(top / "kept"), "kept");
}

TEST(PythonSource, RequirementsThatWouldBuildFromSourceAreRefused) {
    EXPECT_TRUE(
        check_binary_requirements({"httpx>=0.27", "mcp[cli]", "anyio ; python_version>'3'"}));
    // A direct reference to a repository, an editable install and an installer option: none is a
    // plain package name with a version range.
    for (const auto* requirement :
         {"tool @ git+https://example.com/tool", "-e .", "--index-url=x"}) {
        SCOPED_TRACE(requirement);
        // The acceptable entry in front shows that the check goes on past the first item, and that
        // the error names the offending one.
        EXPECT_EQ(check_binary_requirements({"ok", requirement}).error(),
                  std::string("Python MCP server dependency '") + requirement +
                      "' would be built from source, which runs code of its own: install again "
                      "allowing the repository's scripts to run");
    }
}

} // namespace
} // namespace tarn::mcp::installer
