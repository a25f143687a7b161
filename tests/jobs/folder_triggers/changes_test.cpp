/*
 * Pins down how folder changes are found and reported: two snapshots are compared under a task's
 * change kinds, changes to the same path are merged, and the result is counted and written as
 * JSON. Small helpers build the snapshots, tasks and changes, and leave optional values unset
 * unless a test gives them. Results are compared by position or as exact text, so the order of
 * changes and of JSON keys is part of what is checked. The last tests cover the file type and
 * display name taken from a path.
 */
#include <gtest/gtest.h>

#include "jobs/folder_triggers/changes.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

using Kind = FolderChangeKind;

// The time is only compared as text here, so short labels such as "t1" do. The type is derived
// from the path as in real use.
FileSnapshotEntry file(const std::string& path, std::uint64_t size, const std::string& time) {
    return {path, size, time, file_type_of(path)};
}

FolderSnapshot snapshot(std::initializer_list<FileSnapshotEntry> entries) {
    FolderSnapshot out;
    for (const auto& entry : entries) {
        // Keys each entry by its own path, so key and entry cannot disagree.
        out.emplace(entry.path, entry);
    }
    return out;
}

// An absent list and an empty one are different inputs; both are tested below.
FolderTask task_with_kinds(std::optional<std::vector<Kind>> kinds) {
    FolderTask task;
    task.trigger.change_kinds = std::move(kinds);
    return task;
}

// Leaves the modification time and the file type unset, so expected values built here match only
// changes without them.
FolderChange change(const std::string& path, Kind kind,
                    std::optional<std::string> previous = std::nullopt,
                    std::optional<std::uint64_t> size = std::nullopt) {
    FolderChange out;
    out.path = path;
    out.kind = kind;
    out.previous_path = std::move(previous);
    out.size_bytes = size;
    return out;
}

const auto kAllKinds =
    std::vector<Kind>{Kind::Created, Kind::Modified, Kind::Deleted, Kind::Renamed};

TEST(DiffSnapshots, FindsEachKindAndPairsRenames) {
    // "keep.txt" is equal on both sides and must give no change. "old/name.md" and "new/name.md"
    // share size 3 and time "t3", so they must give one rename instead of a deletion and a
    // creation.
    const auto before = snapshot({file("keep.txt", 1, "t1"), file("edit.txt", 2, "t1"),
                                  file("old/name.md", 3, "t3"), file("gone.txt", 4, "t4")});
    const auto after = snapshot({file("keep.txt", 1, "t1"), file("edit.txt", 5, "t2"),
                                 file("new/name.md", 3, "t3"), file("fresh.txt", 6, "t6")});
    std::uint64_t ignored = 0;
    const auto changes = diff_task_snapshots(before, after, task_with_kinds(kAllKinds), ignored);
    EXPECT_EQ(ignored, 0U);
    // Asserted, because the lines below index into the list.
    ASSERT_EQ(changes.size(), 4U);
    // The changes come sorted by path, with a rename placed by its new path.
    EXPECT_EQ(changes[0].path, "edit.txt");
    EXPECT_EQ(changes[0].kind, Kind::Modified);
    // A modified file reports its new size, 5 and not 2.
    EXPECT_EQ(changes[0].size_bytes, 5U);
    EXPECT_EQ(changes[1].path, "fresh.txt");
    EXPECT_EQ(changes[1].kind, Kind::Created);
    EXPECT_EQ(changes[2].path, "gone.txt");
    EXPECT_EQ(changes[2].kind, Kind::Deleted);
    // A deleted file has no new size, so the one from the earlier snapshot is reported.
    EXPECT_EQ(changes[2].size_bytes, 4U);
    EXPECT_EQ(changes[3].path, "new/name.md");
    EXPECT_EQ(changes[3].kind, Kind::Renamed);
    EXPECT_EQ(changes[3].previous_path, "old/name.md");
    EXPECT_EQ(changes[3].file_type, "md");
}

// A rename keeps the file's size and modification time; a file of the same size written at
// another time is a new file, and the old one was deleted.
TEST(DiffSnapshots, ARenamePairsOnlyFilesWithTheSameSizeAndModificationTime) {
    struct Case {
        const char* name;
        FolderSnapshot after;
        std::vector<std::tuple<std::string, Kind, std::optional<std::string>>> changes;
    };
    // In the second case both new files have size 3 like "old.txt". "a-new.txt" comes first by
    // path but has time "t9", so the rename must go to "b-new.txt" with "t1".
    const Case cases[] = {
        {"same size, other time",
         snapshot({file("new.txt", 3, "t9")}),
         {{"new.txt", Kind::Created, std::nullopt}, {"old.txt", Kind::Deleted, std::nullopt}}},
        {"the one with the same time among equal sizes",
         snapshot({file("a-new.txt", 3, "t9"), file("b-new.txt", 3, "t1")}),
         {{"a-new.txt", Kind::Created, std::nullopt}, {"b-new.txt", Kind::Renamed, "old.txt"}}},
    };
    const auto before = snapshot({file("old.txt", 3, "t1")});
    for (const auto& [name, after, expected] : cases) {
        std::uint64_t ignored = 0;
        const auto changes =
            diff_task_snapshots(before, after, task_with_kinds(kAllKinds), ignored);
        // Reduced to path, kind and old path, so sizes and times play no part in the comparison.
        std::vector<std::tuple<std::string, Kind, std::optional<std::string>>> seen;
        for (const auto& change : changes) {
            seen.emplace_back(change.path, change.kind, change.previous_path);
        }
        EXPECT_EQ(seen, expected) << name;
    }
}

TEST(DiffSnapshots, WithoutChangeKindsOnlyCreatedAndModifiedPassAndTheRestCountsAsIgnored) {
    const auto before =
        snapshot({file("a", 1, "t"), file("b", 2, "t"), file("c", 3, "t"), file("moved", 9, "m")});
    // "elsewhere" has the size and time of "moved", so the differences are one rename and the
    // deletions of "a", "b" and "c": four changes, none of a kind that passes by default.
    const auto after = snapshot({file("elsewhere", 9, "m")});
    // Starts at 5 to show that the call adds to the counter and does not reset it: 5 + 4 = 9.
    std::uint64_t ignored = 5;
    EXPECT_TRUE(diff_task_snapshots(before, after, task_with_kinds(std::nullopt), ignored).empty());
    EXPECT_EQ(ignored, 9U);
    // An empty list of kinds acts like an absent one: the same four changes are ignored.
    ignored = 0;
    EXPECT_TRUE(
        diff_task_snapshots(before, after, task_with_kinds(std::vector<Kind>{}), ignored).empty());
    EXPECT_EQ(ignored, 4U);
}

TEST(DiffSnapshots, AnEmptyBaselineMakesEverythingCreatedAndEqualFilesNothing) {
    // The two files have equal size and time, yet neither may count as a rename, since the empty
    // baseline holds no old file to pair with.
    const auto files = snapshot({file("a", 1, "t"), file("b", 1, "t")});
    std::uint64_t ignored = 0;
    const auto created = diff_task_snapshots({}, files, task_with_kinds(kAllKinds), ignored);
    ASSERT_EQ(created.size(), 2U);
    EXPECT_EQ(created[0].kind, Kind::Created);
    EXPECT_EQ(created[1].kind, Kind::Created);
    EXPECT_TRUE(diff_task_snapshots(files, files, task_with_kinds(kAllKinds), ignored).empty());
}

struct CoalesceCase {
    const char* name;
    std::vector<FolderChange> input;
    std::vector<FolderChange> expected;
};

// TEST_P needs a fixture class that carries the parameter type; this one adds nothing else.
class Coalesce : public ::testing::TestWithParam<CoalesceCase> {};

TEST_P(Coalesce, MergesLaterChangesIntoEarlierOnes) {
    // The case name goes into the message because the generated test names carry only an index.
    EXPECT_EQ(coalesce_changes(GetParam().input), GetParam().expected) << GetParam().name;
}

// A later change to the same path merges into the pending one: a creation followed by a deletion
// leaves nothing, and a created file that is modified stays created with the later size 7. A move
// drops the pending change of its old path, so a to b, then b to c, ends as c moved from "b", not
// from "a". The last case sorts by byte value: 'B' (0x42) comes before 'a' (0x61), and '-' (0x2d),
// '.' (0x2e) and '/' (0x2f) follow one another.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Coalesce,
    ::testing::Values(
        CoalesceCase{
            "created then deleted", {change("a", Kind::Created), change("a", Kind::Deleted)}, {}},
        CoalesceCase{"deleted then created",
                     {change("a", Kind::Deleted, std::nullopt, 1),
                      change("a", Kind::Created, std::nullopt, 2)},
                     {change("a", Kind::Modified, std::nullopt, 2)}},
        CoalesceCase{"created then modified",
                     {change("a", Kind::Created, std::nullopt, 1),
                      change("a", Kind::Modified, std::nullopt, 7)},
                     {change("a", Kind::Created, std::nullopt, 7)}},
        CoalesceCase{"renamed then modified",
                     {change("b", Kind::Renamed, "a", 1), change("b", Kind::Modified, {}, 3)},
                     {change("b", Kind::Renamed, "a", 3)}},
        CoalesceCase{"a chain of moves",
                     {change("b", Kind::Renamed, "a"), change("c", Kind::Renamed, "b")},
                     {change("c", Kind::Renamed, "b")}},
        CoalesceCase{"a move replaces the pending change of its old path",
                     {change("a", Kind::Modified), change("z", Kind::Renamed, "a")},
                     {change("z", Kind::Renamed, "a")}},
        CoalesceCase{"deleted then modified keeps the later",
                     {change("a", Kind::Deleted), change("a", Kind::Modified)},
                     {change("a", Kind::Modified)}},
        CoalesceCase{"byte order of paths",
                     {change("a/b", Kind::Created), change("a-b", Kind::Created),
                      change("a", Kind::Created), change("B.txt", Kind::Created),
                      change("a.txt", Kind::Created)},
                     {change("B.txt", Kind::Created), change("a", Kind::Created),
                      change("a-b", Kind::Created), change("a.txt", Kind::Created),
                      change("a/b", Kind::Created)}}));

TEST(Summary, CountsTheCoalescedChangesAndKeepsTheIgnoredCount) {
    // The two changes to "a" merge into one creation, so five inputs count as four: one of each
    // kind, 4 matched, and the ignored count 7 passed through.
    const auto summary = summarize_changes(
        {change("a", Kind::Created), change("a", Kind::Modified), change("b", Kind::Deleted),
         change("d", Kind::Renamed, "c"), change("e", Kind::Modified)},
        7);
    EXPECT_EQ(summary, (FolderChangeSummary{1, 1, 1, 1, 4, 7}));
    EXPECT_EQ(summarize_changes({}, 3), (FolderChangeSummary{0, 0, 0, 0, 0, 3}));
}

TEST(ChangeJson, LeavesAbsentKeysOutAndKeepsTheKeyOrder) {
    // Absent values leave their key out instead of writing null. Comparing the dumped text also
    // checks the order of the keys.
    EXPECT_EQ(change_json(change("a.txt", Kind::Deleted)).dump(),
              R"({"path":"a.txt","kind":"deleted"})");
    FolderChange full = change("b.md", Kind::Renamed, "a.md", 12);
    full.modified_at = "2026-01-01T00:00:00.000Z";
    full.file_type = "md";
    EXPECT_EQ(change_json(full).dump(),
              R"({"path":"b.md","previousPath":"a.md","kind":"renamed","sizeBytes":12,)"
              R"("modifiedAt":"2026-01-01T00:00:00.000Z","fileType":"md"})");
    // The summary is given ready-made: its ignored count 2 cannot be worked out from the single
    // change and must appear as given.
    FolderChangedTriggerEvent event{"Inbox",
                                    "/home/u/Inbox",
                                    "2026-01-31T08:15:02.123Z",
                                    {change("a", Kind::Created)},
                                    {1, 0, 0, 0, 1, 2}};
    EXPECT_EQ(
        trigger_event_json(event).dump(),
        R"({"kind":"folder.changed","rootName":"Inbox","rootPath":"/home/u/Inbox",)"
        R"("triggeredAt":"2026-01-31T08:15:02.123Z","changes":[{"path":"a","kind":"created"}],)"
        R"("summary":{"created":1,"modified":0,"deleted":0,"renamed":0,"matched":1,"ignored":2}})");
}

TEST(FileType, IsTheLowerCasedExtension) {
    // No dot gives no type, and neither does a dot that starts the file name, as in ".env". A dot
    // at the end gives an empty type, which is not the same as none. Only the last extension
    // counts, so "archive.tar.gz" is "gz".
    EXPECT_EQ(file_type_of("Makefile"), std::nullopt);
    EXPECT_EQ(file_type_of("a/.env"), std::nullopt);
    EXPECT_EQ(file_type_of("Report.PDF"), "pdf");
    EXPECT_EQ(file_type_of("x/archive.tar.gz"), "gz");
    EXPECT_EQ(file_type_of("name."), "");
    EXPECT_EQ(file_type_of(".config.JSON"), "json");
}

TEST(FolderDisplayName, IsTheLastComponentOrTheWholePath) {
    EXPECT_EQ(folder_display_name("/home/u/Inbox"), "Inbox");
    // The root has no last component, so the whole path is shown.
    EXPECT_EQ(folder_display_name("/"), "/");
    // The byte 0xff is not valid UTF-8 and is replaced by U+FFFD, whose three bytes are EF BF BD.
    EXPECT_EQ(folder_display_name("/home/\xff"), "/home/\xEF\xBF\xBD");
}

} // namespace
} // namespace tarn::jobs::folder_triggers
