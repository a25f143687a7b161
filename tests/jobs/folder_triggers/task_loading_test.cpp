/*
 * Stores folder jobs as database rows, loads them with load_watchable_folder_tasks and checks both
 * outputs: the tasks returned and the last_error text left on the rows. A row whose folder or
 * trigger is unusable is marked and left out, while a row that cannot be decoded fails the load as
 * a whole. Loading sets the mark but does not remove it; that takes a separate call to
 * clear_unavailable_mark.
 */
#include <gtest/gtest.h>

#include "jobs/database.hpp"
#include "jobs/folder_triggers/folder_tree.hpp"
#include "jobs/folder_triggers/task_loading.hpp"
#include "jobs/jobs_db.hpp"
#include "support/temp_dir.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

namespace fs = std::filesystem;

std::string trigger_for(const std::string& folder, const std::string& extra = "") {
    Json trigger = {{"folderPath", folder}, {"include", Json::array({"**/*"})}};
    auto text = trigger.dump();
    text.pop_back();
    return text + extra + "}";
}

class LoadFolderTasks : public ::testing::Test {
protected:
    // Opens a new connection for each load, so a load sees the rows as the helpers left them in
    // the file.
    Result<std::vector<FolderTask>> load() {
        auto connection = open_dispatcher_connection(db.file());
        EXPECT_TRUE(connection) << connection.error();
        return load_watchable_folder_tasks(*connection);
    }

    // Gives a JSON null when the row has no error. The id goes into the SQL unescaped, so it must
    // not contain a quote.
    Json last_error(const std::string& id) {
        return db.scalar("SELECT last_error FROM scheduled_jobs WHERE id = '" + id + "'");
    }

    testing::JobsDb db;
    tarn::testing::TempDir dir;
};

TEST_F(LoadFolderTasks, ResolvesTheFolderAndItsNames) {
    fs::create_directories(dir.path() / "Inbox");
    fs::create_directory_symlink(dir.path() / "Inbox", dir.path() / "alias");
    // The path is stored with two spaces before it and a tab after it, and must still resolve to
    // the folder.
    db.add_folder_job("spaced", trigger_for("  " + (dir.path() / "Inbox").string() + "\t"),
                      R"({"maxConcurrentRuns":3})");
    db.add_folder_job("linked",
                      trigger_for((dir.path() / "alias").string(), R"(,"folderName":"  Work  ")"));
    db.add_folder_job("blank-name",
                      trigger_for((dir.path() / "Inbox").string(), R"(,"folderName":"   ")"));
    // Distinct update times, oldest first, agree with the order in which the checks below index
    // the tasks: spaced, linked, blank-name.
    db.run("UPDATE scheduled_jobs SET resource_id = 'r1' WHERE id = 'spaced'; "
           "UPDATE scheduled_jobs SET updated_at = '2026-01-01' WHERE id = 'spaced'; "
           "UPDATE scheduled_jobs SET updated_at = '2026-01-02' WHERE id = 'linked'; "
           "UPDATE scheduled_jobs SET updated_at = '2026-01-03' WHERE id = 'blank-name'");
    auto tasks = load();
    ASSERT_TRUE(tasks) << tasks.error();
    ASSERT_EQ(tasks->size(), 3U);
    // The expected path is canonical because one task reaches the folder through a link, and the
    // temporary directory may itself lie behind one.
    const auto canonical = fs::canonical(dir.path() / "Inbox");
    for (const auto& task : *tasks) {
        EXPECT_EQ(task.root_dir, canonical) << task.id;
        EXPECT_EQ(task.root_path, canonical.string());
    }
    // Only the resolved root is cleaned up; the trigger keeps the path as it was stored, leading
    // spaces included.
    EXPECT_EQ((*tasks)[0].trigger.folder_path.front(), ' ');
    EXPECT_EQ((*tasks)[0].root_name, "Inbox");
    EXPECT_EQ((*tasks)[0].resource_id, "r1");
    EXPECT_FALSE((*tasks)[0].resource_kind);
    EXPECT_EQ(effective_concurrent_runs((*tasks)[0].policy), 3);
    EXPECT_EQ((*tasks)[1].root_name, "Work");
    // A folderName of spaces only counts as absent, so the name falls back to that of the folder.
    // The linked task above shows the other case, where a given name is used with its outer spaces
    // removed.
    EXPECT_EQ((*tasks)[2].root_name, "Inbox");
}

// Unavailable rows are marked and skipped, whatever else they hold; they load again when the
// folder comes back but keep the marker until it is cleared, and another error text is never
// cleared.
TEST_F(LoadFolderTasks, MarksUnavailableFoldersAndClearsTheMarkWhenTheyReturn) {
    // The folder is not created yet; it appears halfway through the test.
    const auto folder = dir.path() / "later";
    tarn::jobs::testing::write_file(dir.path(), "a-file");
    db.add_folder_job("missing", trigger_for(folder.string()));
    db.add_folder_job("a-file", trigger_for((dir.path() / "a-file").string()));
    db.add_folder_job("blank", trigger_for("   "));
    // The folder of this row exists, so the mark can only come from the lack of an `include` list.
    db.add_folder_job("no-include", Json({{"folderPath", dir.path().string()}}).dump());
    db.add_folder_job("not-json", "{");
    db.add_folder_job("null-trigger", std::nullopt);
    auto tasks = load();
    ASSERT_TRUE(tasks) << tasks.error();
    EXPECT_TRUE(tasks->empty());
    for (const char* id :
         {"missing", "a-file", "blank", "no-include", "not-json", "null-trigger"}) {
        EXPECT_EQ(last_error(id), "Folder is unavailable.") << id;
    }
    fs::create_directories(folder);
    // Puts a different error on a row that is still unavailable. The next load replaces it with
    // the folder text, so marking does not spare other errors, unlike clearing.
    db.run("UPDATE scheduled_jobs SET last_error = 'The task ran too often, so Vesk paused it.' "
           "WHERE id = 'a-file'");
    tasks = load();
    ASSERT_TRUE(tasks) << tasks.error();
    ASSERT_EQ(tasks->size(), 1U);
    EXPECT_EQ((*tasks)[0].id, "missing");
    EXPECT_EQ(last_error("missing"), "Folder is unavailable.");
    EXPECT_EQ(last_error("a-file"), "Folder is unavailable.");
    // The load has just overwritten this text, so it is set again to give the clearing call a
    // foreign error to meet.
    db.run("UPDATE scheduled_jobs SET last_error = 'The task ran too often, so Vesk paused it.' "
           "WHERE id = 'a-file'");
    auto connection = open_dispatcher_connection(db.file());
    ASSERT_TRUE(connection) << connection.error();
    clear_unavailable_mark(*connection, "missing");
    clear_unavailable_mark(*connection, "a-file");
    EXPECT_TRUE(last_error("missing").is_null());
    EXPECT_EQ(last_error("a-file"), "The task ran too often, so Vesk paused it.");
}

TEST_F(LoadFolderTasks, DisabledAndOtherKindsAreNeitherLoadedNorMarked) {
    db.add_folder_job("off", trigger_for("/no/such/folder"));
    // The update has no WHERE clause and runs before the timed job is added, so it disables `off`
    // alone. The timed job stays enabled and is passed over for its kind.
    db.run("UPDATE scheduled_jobs SET enabled = 0");
    db.add_timed_job("timed", std::nullopt);
    auto tasks = load();
    ASSERT_TRUE(tasks) << tasks.error();
    EXPECT_TRUE(tasks->empty());
    EXPECT_TRUE(last_error("off").is_null());
    EXPECT_TRUE(last_error("timed").is_null());
}

// A row that cannot be decoded fails the whole load.
TEST_F(LoadFolderTasks, AnUndecodableRowFailsTheLoad) {
    // A sound row sits beside the broken one, to show that no partial list is returned.
    db.add_folder_job("ok", trigger_for(dir.path().string()));
    db.add_folder_job("bad", trigger_for(dir.path().string()));
    // The sync capture triggers cannot copy a blob; only the stored value matters here.
    for (const auto& trigger : db.query("SELECT name FROM sqlite_master WHERE type = 'trigger' "
                                        "AND tbl_name = 'scheduled_jobs'")) {
        db.run("DROP TRIGGER \"" + trigger["name"].get<std::string>() + "\"");
    }
    // `x'00'` is a blob literal. SQLite keeps a blob as it is even in a text column, so the reader
    // meets the wrong type.
    db.run("UPDATE scheduled_jobs SET payload_json = x'00' WHERE id = 'bad'");
    auto tasks = load();
    ASSERT_FALSE(tasks);
    EXPECT_EQ(tasks.error(),
              "Missing task payload: column `payload_json` is a blob where text is required");
}

} // namespace
} // namespace tarn::jobs::folder_triggers
