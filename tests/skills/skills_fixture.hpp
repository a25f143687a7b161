#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_skills_hub.hpp"
#include "platform/json/json.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::skills::testing {

// A small skill: SKILL.md with front matter, and one companion file.
std::map<std::string, std::string> pdf_skill(const std::string& prefix = "skills/pdf/",
                                             const std::string& body = "Read PDFs carefully.");

// The full command table with a fresh home, and the catalog's remote side on loopback.
class SkillsTest : public ::testing::Test {
protected:
    SkillsTest();

    tarn::testing::CommandAnswer call(const std::string& command,
                                      const Json& arguments = Json::object()) const;
    Json ok(const std::string& command, const Json& arguments = Json::object()) const;
    std::string error(const std::string& command, const Json& arguments = Json::object()) const;

    std::filesystem::path personal_root() const { return home_.path() / ".agents" / "skills"; }
    // Folders and files directly in the personal root, hidden ones included.
    std::vector<std::string> personal_entries() const;
    // Leftover download folders of the catalog in the temporary folder.
    std::size_t download_leftovers() const;

    tarn::testing::TempDir home_;
    tarn::testing::TempDir tmp_;
    tarn::testing::FakeSkillsHub hub_;
    tarn::testing::ScopedEnv env_;
    tarn::testing::CommandHarness harness_;
};

} // namespace tarn::skills::testing
