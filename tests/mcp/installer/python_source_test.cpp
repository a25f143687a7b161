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
    const auto script = bin / "serve";
    ASSERT_TRUE(write_console_script(script, " pkg.server:app.main [cli] "));
    EXPECT_EQ(read_file(script), "import sys\nfrom pkg.server import app\nsys.exit(app.main())\n");

    for (const auto* target : {"os:system('id')", "pkg", "pkg:", ":main", "a b:main",
                               "pkg:main;import os", "1pkg:main"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(write_console_script(bin / "bad", target).error(),
                  std::string("Python entry script 'bad' names '") + target +
                      "', which is not a function of a module");
    }
    EXPECT_FALSE(std::filesystem::exists(bin / "bad"));
}

TEST(PythonSource, RequirementsThatWouldBuildFromSourceAreRefused) {
    EXPECT_TRUE(
        check_binary_requirements({"httpx>=0.27", "mcp[cli]", "anyio ; python_version>'3'"}));
    for (const auto* requirement :
         {"tool @ git+https://example.com/tool", "-e .", "--index-url=x"}) {
        SCOPED_TRACE(requirement);
        EXPECT_EQ(check_binary_requirements({"ok", requirement}).error(),
                  std::string("Python MCP server dependency '") + requirement +
                      "' would be built from source, which runs code of its own: install again "
                      "allowing the repository's scripts to run");
    }
}

} // namespace
} // namespace tarn::mcp::installer
