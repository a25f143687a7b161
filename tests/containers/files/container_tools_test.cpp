/*
 * Runs the container read, grep, write and edit tools as app commands against a podman container
 * and compares their answers with the files on the host. The fixture lays out a writable workspace
 * and a read-only shared folder, starts a container for the test's own agent and removes it
 * afterwards. Most tests go through call(), which adds the agent id and expects the command itself
 * to answer; a tool that fails says so in the success field of that answer. Host paths given to a
 * tool come back in the container's form.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "containers/files/exec_runner.hpp"
#include "containers/files/grep.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/setup.hpp"
#include "policies/mount/setup.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/memory_limit.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"
#include "workspace/files/file_tools.hpp"

namespace tarn::containers::files {
namespace {

namespace fs = std::filesystem;

// The container and the test see the same files: what lies under workspace_ on the host is under
// /workspace inside. A tool's effect can therefore be read back from the host without asking the
// tool.
class ContainerTools : public ::testing::Test {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        fs::create_directories(workspace_ / "src");
        fs::create_directories(shared_);
        // The greps, line ranges and edits below count on this exact text: three lines, alpha in
        // lower case on the first and third, and Beta with a capital on the second.
        testing::write_file(workspace_ / "src/main.txt", "alpha\nBeta\ngamma alpha\n");
        // The quote in the name would end a quoted string early if the path were put into a shell
        // command as it is.
        testing::write_file(workspace_ / "it's.txt", "quoted\n");
        testing::write_file(shared_ / "notes.md", "Alpha shared\n");
        ASSERT_TRUE(policies::mount::register_mount_policy(harness_.app()).has_value());
        runtime::register_container_runtime(harness_.app());
        // The workspace is mounted from a root that allows writing, the shared folder from one
        // that does not. The refused write to notes.md depends on that difference.
        Json allowlist = {{"allowed_roots",
                           {{{"path", (root_ / "workspaces").string()}, {"read_write", true}},
                            {{"path", shared_.string()}, {"read_write", false}}}},
                          {"blocked_patterns", {".ssh"}}};
        ASSERT_TRUE(testing::start_agent_container(
            [this](const std::string& command, const Json& args) {
                return harness_.call(command, args);
            },
            agent_, workspace_, allowlist));
        // Reached only when the start succeeded, since a failed ASSERT returns from here. TearDown
        // runs even after a failed or skipped SetUp, and this flag tells it whether there is a
        // container to remove.
        started_ = true;
    }

    void TearDown() override {
        if (started_) {
            testing::run_podman({"rm", "-f", runtime::container_name_for_bot(agent_)});
        }
    }

    // Takes the arguments by value because it adds the agent id to them. The check is on the
    // command, not on the tool: a read of a missing file still has answer.ok set, and the caller
    // looks at "success". Tests that want another agent, or a command that fails, use harness_
    // directly.
    Json call(const std::string& command, Json arguments) {
        arguments["botId"] = agent_;
        const auto answer = harness_.call(command, arguments);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }

    // Test processes run side by side: each test has its own agent and container.
    const std::string agent_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    testing::TempDir home_;
    // Symbolic links in the temporary path are resolved once here, so the paths built from it are
    // the resolved ones. The members depend on their order: home_ comes before root_, and root_
    // before workspace_ and shared_. As harness_ is declared after home_, it is destroyed before
    // the folder goes.
    fs::path root_ = fs::canonical(home_.path());
    fs::path workspace_ = root_ / "workspaces/agent";
    fs::path shared_ = root_ / "shared";
    testing::CommandHarness harness_;
    bool started_ = false;
};

// Follows the file's text in a read's output and names the working directory. It starts with its
// own line break, so after text that ends in one there is a blank line in between.
constexpr const char* kMarkerTail = "\n__VESKTARN_CWD__=/workspace\n";

TEST_F(ContainerTools, ReadsNumberedLinesThroughMappedPaths) {
    const std::string file = (workspace_ / "src/main.txt").string();
    struct Case {
        Json arguments;
        std::string output;
    };
    // Numbers are those of the file, not of the range: startLine 2 with endLine 2 gives a line
    // numbered 2. An endLine without a startLine has no effect, so the fourth case gets all three
    // lines. The relative path is resolved against /workspace.
    const Case cases[] = {
        {{{"path", file}},
         std::string("     1\talpha\n     2\tBeta\n     3\tgamma alpha\n") + kMarkerTail},
        {{{"path", file}, {"startLine", 2}, {"endLine", 2}},
         std::string("     2\tBeta\n") + kMarkerTail},
        {{{"path", file}, {"startLine", 3}}, std::string("     3\tgamma alpha\n") + kMarkerTail},
        {{{"path", file}, {"endLine", 1}},
         std::string("     1\talpha\n     2\tBeta\n     3\tgamma alpha\n") + kMarkerTail},
        {{{"path", (workspace_ / "it's.txt").string()}},
         std::string("     1\tquoted\n") + kMarkerTail},
        {{{"path", "src/main.txt"}, {"startLine", 1}, {"endLine", 1}},
         std::string("     1\talpha\n") + kMarkerTail},
        {{{"path", (shared_ / "notes.md").string()}},
         std::string("     1\tAlpha shared\n") + kMarkerTail},
    };
    for (const Case& c : cases) {
        const Json result = call("container_read_file", c.arguments);
        EXPECT_EQ(result["success"], true) << c.arguments.dump();
        EXPECT_EQ(result["output"], c.output) << c.arguments.dump();
    }
    // With no text read, the output starts directly with the tail, and the error text comes after
    // it under its own heading.
    const Json missing = call("container_read_file", {{"path", "/workspace/none.txt"}});
    EXPECT_EQ(missing["success"], false);
    EXPECT_TRUE(
        missing["output"].get<std::string>().starts_with(std::string(kMarkerTail) + "\n[stderr]\n"))
        << missing.dump();
}

TEST_F(ContainerTools, GrepsInsideTheContainer) {
    // Ignoring case changes nothing for these lines, as Beta does not contain the pattern. Matches
    // come back with the container's path, and the last one has no line break after it.
    const Json found =
        call("container_grep",
             {{"pattern", "alpha"}, {"path", workspace_.string()}, {"caseInsensitive", true}});
    EXPECT_EQ(found["success"], true);
    EXPECT_EQ(found["output"],
              "/workspace/src/main.txt:1:alpha\n/workspace/src/main.txt:3:gamma alpha");
    // The shared folder has the same path inside the container as on the host, so this answer
    // shows the host path.
    const Json shared = call("container_grep", {{"pattern", "Alpha"}, {"path", shared_.string()}});
    EXPECT_EQ(shared["output"], fmt::format("{}/notes.md:1:Alpha shared", shared_.string()));
    // A pattern that starts with a dash would be taken for options if nothing marked the end of
    // them. Grep exits with 1 when nothing matches, which is told as a plain message.
    const Json none = call("container_grep", {{"pattern", "-zzz"}, {"path", "/workspace"}});
    EXPECT_EQ(none["output"], "No matches found in /workspace");
    // Status 2 is grep's own failure, as opposed to 1 for no match, and makes the tool fail.
    const Json failed = call("container_grep", {{"pattern", "x"}, {"path", "/no/such/dir"}});
    EXPECT_EQ(failed["success"], false);
    EXPECT_TRUE(
        failed["output"].get<std::string>().starts_with("grep failed in container with status 2: "))
        << failed.dump();
}

TEST_F(ContainerTools, AGrepWithAHugeTimeLimitFinishes) {
    // A limit this large can overflow when it is turned into a point in time. A deadline that
    // wrapped into the past would end the grep at once instead of letting it find Beta.
    for (const auto timeout : testing::kHugeTimeoutsMs) {
        const Json found =
            call("container_grep",
                 {{"pattern", "Beta"}, {"path", workspace_.string()}, {"timeoutMs", timeout}});
        EXPECT_EQ(found["success"], true) << timeout << ": " << found.dump();
        EXPECT_EQ(found["output"], "/workspace/src/main.txt:2:Beta") << timeout;
    }
}

TEST_F(ContainerTools, WritesAndEditsThroughTheContainer) {
    // 2097155 bytes: far more than Linux takes as one program argument, and three more than a
    // round size, so a short last piece must arrive too. The folders new/deep do not exist yet.
    const std::string big(2 * 1024 * 1024 + 3, 'z');
    const Json wrote = call("container_write_file",
                            {{"path", (workspace_ / "new/deep/f.txt").string()}, {"content", big}});
    EXPECT_EQ(wrote, Json({{"success", true},
                           {"output", fmt::format("Successfully wrote {} bytes to "
                                                  "/workspace/new/deep/f.txt",
                                                  big.size())}}));
    EXPECT_EQ(testing::read_file(workspace_ / "new/deep/f.txt"), big);
    // Empty content still creates the file. A relative path is repeated in the message as it was
    // given, while the host path above was reported in its container form.
    EXPECT_EQ(call("container_write_file", {{"path", "empty.txt"}, {"content", ""}})["output"],
              "Successfully wrote 0 bytes to empty.txt");
    EXPECT_EQ(testing::read_file(workspace_ / "empty.txt"), "");

    // The shared folder is mounted read-only, so the write fails inside the container and the
    // host's file keeps its text.
    const Json denied =
        call("container_write_file", {{"path", (shared_ / "notes.md").string()}, {"content", "x"}});
    EXPECT_EQ(denied["success"], false);
    EXPECT_TRUE(denied["output"].get<std::string>().starts_with("Write failed: ")) << denied;
    EXPECT_EQ(testing::read_file(shared_ / "notes.md"), "Alpha shared\n");

    const std::string file = (workspace_ / "src/main.txt").string();
    // An empty edits array counts as none, so oldText and newText are used here.
    const Json edited = call("container_edit_file", {{"path", file},
                                                     {"oldText", "alpha"},
                                                     {"newText", "omega"},
                                                     {"replaceAll", true},
                                                     {"edits", Json::array()}});
    // omega is as long as alpha, so the size stays what it was: 6 + 5 + 12 = 23 bytes with the
    // line breaks.
    EXPECT_EQ(edited["output"], "Successfully wrote 23 bytes to /workspace/src/main.txt");
    EXPECT_EQ(testing::read_file(workspace_ / "src/main.txt"), "omega\nBeta\ngamma omega\n");

    // A non-empty edits array wins over oldText and newText, which would not be found in the file.
    // The first edit fits and the second does not; the file must keep Beta, so nothing is written
    // unless the whole list applies.
    const Json failed =
        call("container_edit_file", {{"path", file},
                                     {"oldText", "ignored"},
                                     {"newText", "ignored"},
                                     {"edits",
                                      {{{"old_text", "Beta"}, {"new_text", "B"}},
                                       {{"old_text", "missing"}, {"new_text", "m"}}}}});
    EXPECT_EQ(failed["success"], false);
    EXPECT_TRUE(failed["output"].get<std::string>().starts_with("Edit 2 of 2 failed: ")) << failed;
    EXPECT_EQ(testing::read_file(workspace_ / "src/main.txt"), "omega\nBeta\ngamma omega\n");

    const Json absent =
        call("container_edit_file", {{"path", "none.txt"}, {"oldText", "a"}, {"newText", "b"}});
    EXPECT_EQ(absent["success"], false);
    EXPECT_TRUE(absent["output"].get<std::string>().starts_with("Error reading file: ")) << absent;

    // There is no container for this agent, yet the answer is about the missing newText: the
    // arguments are checked before the container is looked up.
    const Json nothing =
        harness_.call("container_edit_file", {{"botId", "nobody"}, {"path", "a"}, {"oldText", "a"}})
            .value;
    EXPECT_EQ(nothing, Json({{"success", false},
                             {"output", "Provide either old_text and new_text, or a non-empty "
                                        "edits array."}}));
}

// A link to an endless device is read up to the cap and no further: the answer is cut there, the
// read ends long before its time limit, and the app never holds much more than the cap.
TEST_F(ContainerTools, AReadOfAnEndlessFileIsCutAtTheCap) {
    fs::create_symlink("/dev/zero", workspace_ / "z");
    // The peak resident size starts again from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Taken after the reset, so the growth below leaves out what the test process already held.
    const long resident = testing::status_kib("VmRSS");
    const Json read = call("container_read_file", {{"path", "z"}});
    const long growth = testing::status_kib("VmHWM") - resident;
    // Being cut at the cap is not a failure.
    EXPECT_EQ(read["success"], true);
    const std::string output = read["output"];
    const std::string cut = "\n\n[output truncated]";
    EXPECT_TRUE(output.starts_with("     1\t")) << output.substr(0, 100);
    // On failure the last 100 bytes are shown. The std::min keeps the subtraction from wrapping
    // below zero when the output is shorter than that.
    EXPECT_TRUE(output.ends_with(cut))
        << output.substr(output.size() - std::min<std::size_t>(output.size(), 100));
    // The notice is added on top of the cap. The working directory tail is not there, as the
    // output was cut before it.
    EXPECT_EQ(output.size(), kExecOutputCap + cut.size());
    // 64 << 10 KiB is 64 MiB.
    EXPECT_LT(growth, 64 << 10) << "growth of the peak resident kibibytes";
    // The cat would never come to an end by itself, so its process must be gone from the container
    // too.
    EXPECT_TRUE(testing::ends_in_container(runtime::container_name_for_bot(agent_),
                                           "cat -n -- /workspace/z"));
}

// One line of 50 MiB is cut at the cap, as are more lines than the tool answers.
TEST_F(ContainerTools, AGrepOfAHugeLineIsCutAtTheCap) {
    const std::size_t line = std::size_t{50} << 20;
    fs::create_directories(workspace_ / "long");
    testing::write_file(workspace_ / "long/line.txt", std::string(line, 'a') + "\n");
    const Json found =
        call("container_grep", {{"pattern", "a"}, {"path", (workspace_ / "long").string()}});
    // The path and line number count towards the cap. This prefix takes 27 bytes, which leaves
    // room for kExecOutputCap - 27 letters.
    const std::string prefix = "/workspace/long/line.txt:1:";
    EXPECT_EQ(found["success"], true);
    EXPECT_EQ(found["output"],
              prefix + std::string(kExecOutputCap - prefix.size(), 'a') + "\n\n[output truncated]");

    std::string many;
    // Runs one past the limit: with kGrepLineLimit + 1 matching lines, exactly the last one is
    // dropped and the notice takes its place.
    for (std::size_t at = 0; at <= kGrepLineLimit; ++at) {
        many += "b\n";
    }
    fs::create_directories(workspace_ / "many");
    testing::write_file(workspace_ / "many/lines.txt", many);
    const Json lines =
        call("container_grep", {{"pattern", "b"}, {"path", (workspace_ / "many").string()}});
    std::string kept;
    for (std::size_t at = 1; at <= kGrepLineLimit; ++at) {
        kept += fmt::format("{}/workspace/many/lines.txt:{}:b", at == 1 ? "" : "\n", at);
    }
    EXPECT_EQ(lines["output"], kept + "\n\n[output truncated]");
}

// An edit holds the file and its edited copy: a file above the host tool's bound is refused
// unread, and left as it was.
TEST_F(ContainerTools, AnEditOfAFileOverTheBoundIsRefused) {
    // The smallest size that is refused: 16777217 bytes against a bound of 16777216.
    const std::string big(workspace::files::kMaxEditFileBytes + 1, 'a');
    testing::write_file(workspace_ / "big.txt", big);
    const Json refused =
        call("container_edit_file", {{"path", "big.txt"}, {"oldText", "a"}, {"newText", "b"}});
    EXPECT_EQ(refused, Json({{"success", false},
                             {"output", "File is too large to edit: it is over 16777216 bytes. "
                                        "Change it from the shell instead."}}));
    EXPECT_EQ(testing::read_file(workspace_ / "big.txt"), big);
}

// Reading a pipe nobody writes to, or writing one nobody reads, never ends: each tool stops at its
// limit and what it ran inside the container ends with it.
TEST_F(ContainerTools, ReadsPastTheirLimitEndInsideTheContainer) {
    ASSERT_EQ(::mkfifo((workspace_ / "pipe").c_str(), 0644), 0);
    const std::string pipe = (workspace_ / "pipe").string();
    struct Case {
        std::string command;
        Json arguments;
        std::string output;
        std::string in_container;
    };
    // Grep takes its limit from the arguments, the others use 10000 ms without being told. An edit
    // reads before it writes, so it hangs in cat; a write hangs in tee.
    const Case cases[] = {
        {"container_grep",
         {{"pattern", "x"}, {"path", pipe}, {"timeoutMs", 1000}},
         "grep timed out after 1000ms",
         "grep -rn -- x /workspace/pipe"},
        {"container_read_file",
         {{"path", pipe}},
         "Command timed out after 10000ms",
         "cat -n -- /workspace/pipe"},
        {"container_edit_file",
         {{"path", pipe}, {"oldText", "a"}, {"newText", "b"}},
         "Error reading file: timed out after 10000ms",
         "cat -- /workspace/pipe"},
        {"container_write_file",
         {{"path", pipe}, {"content", "x"}},
         "Write failed: timed out after 10000ms",
         "tee -- /workspace/pipe"},
    };
    const std::string container = runtime::container_name_for_bot(agent_);
    // The process is checked after each case, before the next one starts. A cat left over from a
    // read would be a reader for the pipe, and the write at the end would then succeed instead of
    // timing out.
    for (const auto& [command, arguments, output, in_container] : cases) {
        EXPECT_EQ(call(command, arguments), Json({{"success", false}, {"output", output}}))
            << command;
        EXPECT_TRUE(testing::ends_in_container(container, in_container)) << command;
    }
}

TEST_F(ContainerTools, BlockedPathsAndUnknownAgentsAreRefused) {
    // The path is refused although the agent has no container, so the blocked patterns are applied
    // before the lookup. The refusal is a normal answer with success set to false.
    const Json blocked =
        harness_.call("container_read_file", {{"botId", "nobody"}, {"path", "/root/.ssh/id_rsa"}})
            .value;
    EXPECT_EQ(blocked, Json({{"success", false},
                             {"output", "Access denied: path '/root/.ssh/id_rsa' is blocked for "
                                        "security reasons"}}));
    // Here the path is allowed, so the lookup is what fails. That is an error of the command,
    // whose value is a plain string and not an object with success and output.
    const auto unknown =
        harness_.call("container_grep", {{"botId", "nobody"}, {"pattern", "x"}, {"path", "."}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "No container for agent 'nobody'");
}

} // namespace
} // namespace tarn::containers::files
