/*
 * Checks that the command guard finds a path outside the roots in whatever way the shell would
 * read it, and is not misled by quotes or here-document markers that the shell ignores. Commands
 * are only passed to the guard as text and never run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell_sessions/access_guard.hpp"
#include "support/shell_word_cases.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;

// A root and a secret outside it; the guard reads the words as the shell will.
class ShellWordPathGuardTest : public ::testing::Test {
protected:
    // The canonical form resolves links in the temporary path, so the paths in expected messages
    // match resolved ones.
    ShellWordPathGuardTest() : top_(fs::canonical(temp_.path())), ws_(top_ / "ws") {
        fs::create_directories(ws_);
        fs::create_directories(top_ / "outside");
        std::ofstream(top_ / "outside" / "secret.txt") << "x";
        roots_ = {{ws_.string(), true}};
    }

    std::optional<std::string> check(const std::string& command) {
        return blocked_shell_command_path_message(command, ws_, allowlist_, roots_,
                                                  OutsideReads::Refused);
    }
    std::string secret() const { return (top_ / "outside" / "secret.txt").string(); }
    std::string refusal() const {
        return "Access denied: shell command references path '" + secret() +
               "' outside the configured directories.";
    }

    // Members are initialised in declaration order, so this folder must stay above top_, which is
    // computed from it.
    tarn::testing::TempDir temp_;
    fs::path top_;
    fs::path ws_;
    AccessRoots roots_;
    policies::mount::MountAllowlist allowlist_;
};

TEST_F(ShellWordPathGuardTest, SeesAPathHoweverTheShellSpellsIt) {
    for (const auto& disguise : tarn::testing::shell_disguises()) {
        EXPECT_EQ(check("cat " + disguise.spell(secret())), refusal()) << disguise.name;
    }
}

TEST_F(ShellWordPathGuardTest, AQuoteInACommentHidesNoLaterLine) {
    // After # the quote is comment text. A reader that took it as an opening quote would swallow
    // the cat line up to the quote on the third line.
    EXPECT_EQ(check("echo a #'\ncat " + secret() + "\n#'"), refusal());
    EXPECT_EQ(check("echo a;#\"\ncat " + secret() + "\n#\""), refusal());
}

TEST_F(ShellWordPathGuardTest, AHereDocumentMarkerTheShellDoesNotSeeHidesNoLaterLine) {
    // The marker is ordinary text in these three: the escaped quote keeps the string open, #
    // starts a comment, and $'...' is a quoted string. The cat line is therefore a command.
    EXPECT_EQ(check("echo \"a\\\"<<EOF\"\ncat " + secret() + "\nEOF"), refusal());
    EXPECT_EQ(check("echo hi # <<EOF\ncat " + secret() + "\nEOF"), refusal());
    EXPECT_EQ(check("echo $'<<EOF'\ncat " + secret() + "\nEOF"), refusal());
    // This marker is real and its delimiter unquotes to E"F, so the secret's path is mere input to
    // cat, up to the line E"F, and nothing is refused.
    EXPECT_EQ(check("cat <<\"E\\\"F\"\n" + secret() + "\nE\"F"), std::nullopt);
}

} // namespace
} // namespace tarn::shell_sessions
