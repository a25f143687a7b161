/*
 * Gives the skills tests a command harness whose home, temporary folder and remote addresses all
 * belong to the fixture. Commands go through call(); ok() and error() add the expected outcome and
 * return the answer's value. The remaining helpers read the disk directly, to show what the
 * commands left there.
 */
#include "skills/skills_fixture.hpp"

#include <algorithm>

namespace tarn::skills::testing {

namespace fs = std::filesystem;

// The prefix is joined as plain text, so it must end in a slash. README.md stays outside it, as a
// repository file that is not part of the skill.
std::map<std::string, std::string> pdf_skill(const std::string& prefix, const std::string& body) {
    return {{prefix + "SKILL.md",
             "---\nname: pdf-tools\ndescription: \"Work with PDF files\"\n---\n\n" + body + "\n"},
            {prefix + "reference.md", "# Reference\nUse pdftotext.\n"},
            {"README.md", "The repository's own readme.\n"}};
}

// Members are built in the order of their declaration: the folders and the hub exist before env_
// reads them, and harness_ starts with the variables already set. Reordering them in the class
// breaks this.
SkillsTest::SkillsTest()
    : env_({{"HOME", home_.path().string()},
            {"TMPDIR", tmp_.path().string()},
            {"VESKTARN_GITHUB_API_URL", hub_.url()},
            {"VESKTARN_GITHUB_CODELOAD_URL", hub_.url()},
            {"VESKTARN_SKILLS_DIRECTORY_URL", hub_.url()}}) {}

tarn::testing::CommandAnswer SkillsTest::call(const std::string& command,
                                              const Json& arguments) const {
    return harness_.call(command, arguments);
}

Json SkillsTest::ok(const std::string& command, const Json& arguments) const {
    const auto answer = call(command, arguments);
    // EXPECT lets the function still return a value; after a failure the test goes on with the
    // error answer.
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
    return answer.value;
}

std::string SkillsTest::error(const std::string& command, const Json& arguments) const {
    const auto answer = call(command, arguments);
    EXPECT_FALSE(answer.ok) << command << " succeeded: " << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

std::vector<std::string> SkillsTest::personal_entries() const {
    std::vector<std::string> names;
    std::error_code error;
    // A missing root sets the error code and gives an empty list instead of an exception.
    for (fs::directory_iterator walk(personal_root(), error);
         !error && walk != fs::directory_iterator(); walk.increment(error)) {
        names.push_back(walk->path().filename().string());
    }
    // Directory order is unspecified, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t SkillsTest::download_leftovers() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
        const auto name = entry.path().filename().string();
        count += name.starts_with("skill-") || name.starts_with("github-skills") ? 1 : 0;
    }
    return count;
}

} // namespace tarn::skills::testing
