// Figures for the skills; prints, never asserts.
//   bench_skills [skills] [records]
// Discovery: skills_list_installed over 1,000 installed skills (each folder's SKILL.md read and
// its metadata row merged), timed until its answer's JSON text has been read as the page reads
// it, against a bare walk of the same folders that reads each SKILL.md and a bare SQLite select
// of the same rows; neither side counts a parse of what it read. Search: skills_catalog_search over
// a loopback directory answering 10,000 records (fetch, read and cache every entry) against a bare
// fetch of the same body, a JSON parse and a bare SQLite insert of the same rows. Goal: within 2x
// of the floor, medians of several rounds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "fakes/fake_skills_hub.hpp"
#include "goal_row.hpp"
#include "platform/http/client.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/sqlite/values.hpp"
#include "skills/catalog/installed_store.hpp"
#include "skills/catalog/schema.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using Clock = std::chrono::steady_clock;
using tarn::bench::machine_load;
using tarn::bench::median;
using tarn::bench::millis_since;

// An odd count leaves one middle sample, so a single slow round hardly moves the median.
constexpr int kRounds = 7;
constexpr double kGoal = 2.0;

// Both times are in milliseconds: 30 measured against a floor of 20 prints 1.50x. Callers pass the
// c_str() of a temporary string, which lives until this call returns, so `what` must not be kept
// beyond it.
void report(const char* what, double measured, double floor) {
    std::printf("%s: %.2f ms; floor %.2f ms; %.2fx the floor (goal: at most %.1fx) %s\n", what,
                measured, floor, measured / floor, kGoal, machine_load().c_str());
    tarn::bench::print_goal_row({what, measured, floor, kGoal});
}

// A file that cannot be opened yields an empty string rather than an error; bare_discovery tests
// its byte total afterwards.
std::string read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Builds a mix of skills with and without recorded state, so that the listing has something to
// merge. Odd indexes get no record, multiples of 4 are recorded as enabled and the other even ones
// as disabled: 1,000 skills give 250 enabled, 250 disabled and 500 without a record.
void install_skills(const fs::path& root, const platform::shell::AppPaths& paths, int count) {
    for (int i = 0; i < count; ++i) {
        // The folder number is padded to four digits but the name in the front matter is not:
        // index 7 lives in skill-0007 and calls itself skill-7.
        const auto folder = root / fmt::format("skill-{:04}", i);
        fs::create_directories(folder / "refs");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(folder / "SKILL.md")
            << fmt::format("---\nname: skill-{}\ndescription: Does task {}\n---\n\n{}", i, i,
                           std::string(1500, 'x'));
        std::ofstream(folder / "refs" / "notes.md") << "notes";
        if (i % 2 == 0) {
            if (!skills::catalog::set_installed_skill_enabled(paths, folder.string(), i % 4 == 0)) {
                bench::fail_with("could not record a skill");
            }
        }
    }
}

// Does the reads that discovery needs, one after the other, without joining folders to rows. The
// result is in milliseconds and includes opening the database, which happens anew in each round.
double bare_discovery(const fs::path& root, const fs::path& database) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        bytes += read_all(entry.path() / "SKILL.md").size();
    }
    auto db = platform::sqlite::Connection::open(database, {});
    std::size_t rows = 0;
    // The callback only counts rows and leaves their columns unread; returning an empty Status
    // lets the iteration go on.
    const auto selected = platform::sqlite::for_each_row(
        *db, "SELECT dir_path, enabled, source_id FROM skills_installed_metadata", {}, "select",
        [&](const platform::sqlite::RowReader&) -> Status {
            ++rows;
            return {};
        });
    // Guards against a floor that looks fast because it found nothing. At least one metadata row
    // has to exist, which install_skills provides with index 0.
    if (!selected || bytes == 0 || rows == 0) {
        bench::fail_with("the bare discovery read nothing");
    }
    return millis_since(start);
}

// The skillId is unique per record, while sources repeat: index 100 gives owner3/repo11, and since
// 97 * 89 is 8,633, record 8,633 has the same source as record 0.
Json directory_listing(int records) {
    Json skills = Json::array();
    for (int i = 0; i < records; ++i) {
        skills.push_back({{"source", fmt::format("owner{}/repo{}", i % 97, i % 89)},
                          {"skillId", fmt::format("skill-{}", i)},
                          {"name", fmt::format("Skill {}", i)},
                          {"description", "Works with documents of every kind."},
                          {"installs", i}});
    }
    return {{"count", records}, {"skills", std::move(skills)}};
}

// The clock covers the whole path: creating the client, fetching, parsing, opening the database,
// writing the rows and committing.
double bare_search(const std::string& url, const fs::path& database) {
    const auto start = Clock::now();
    platform::http::Client client;
    platform::http::Request request;
    request.url = url + "/api/search?q=documents&limit=50";
    auto response = client.send(request);
    if (!response || response->status != 200) {
        bench::fail_with("the bare search got no answer");
    }
    const Json body = Json::parse(response->body);
    auto db = platform::sqlite::Connection::open(database, {});
    // One transaction spans all the rows, so 10,000 records cost one commit instead of 10,000. The
    // immediate form takes the write lock up front rather than at the first insert.
    auto transaction = platform::sqlite::Transaction::begin_immediate(*db);
    for (const auto& item : body.at("skills")) {
        // The order must match the placeholders ?1 to ?4. The first value is used twice, as the
        // row's id and as catalog_skill_id, and the last is the record serialised again.
        const Json values[] = {Json(item.at("skillId")), Json(item.at("name")),
                               Json(item.at("source")), Json(item.dump())};
        // The floor database is kept between rounds, so the first round inserts and later ones
        // meet the same ids and take the update branch.
        if (!platform::sqlite::run_bound(
                *db,
                "INSERT INTO skills_catalog_entries (id, provider, catalog_skill_id, name, source, "
                "raw_json, first_seen_at, last_seen_at) VALUES (?1, 'p', ?1, ?2, ?3, ?4, 't', 't') "
                "ON CONFLICT(id) DO UPDATE SET name = excluded.name, raw_json = excluded.raw_json",
                values)) {
            bench::fail_with("the bare insert failed");
        }
    }
    if (!transaction || !transaction->commit()) {
        bench::fail_with("the bare insert did not commit");
    }
    return millis_since(start);
}

} // namespace

int main(int argc, char** argv) {
    const int skills = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int records = argc > 2 ? std::atoi(argv[2]) : 10000;
    testing::TempDir home;
    testing::TempDir tmp;
    testing::FakeSkillsHub hub;
    // Set before the harness is built, so that the application starts with the temporary home and
    // the fake directory. Destruction runs in reverse, so the harness is gone before the
    // environment, the hub and the folders are.
    testing::ScopedEnv env{{"HOME", home.path().string()},
                           {"TMPDIR", tmp.path().string()},
                           {"VESKTARN_SKILLS_DIRECTORY_URL", hub.url()}};
    testing::CommandHarness harness;
    const auto& paths = harness.app().paths();
    const auto database = platform::shell::app_database_path(paths);
    if (!database) {
        bench::fail_with("no application database");
    }
    const auto root = home.path() / ".agents" / "skills";
    install_skills(root, paths, skills);

    std::vector<double> listed;
    std::vector<double> parsed;
    std::vector<double> walked;
    // Each round times the tool and then its floor, so a change in machine load during the run
    // falls on both sets of samples.
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        const auto answer = harness.call_text("skills_list_installed");
        listed.push_back(millis_since(start));
        const auto parse_start = Clock::now();
        const Json list = Json::parse(answer.json_text);
        parsed.push_back(millis_since(parse_start));
        // The count must match exactly, since a partial listing would be compared with a walk over
        // all the folders.
        if (!answer.ok || list.size() != static_cast<std::size_t>(skills)) {
            bench::fail_with("skills_list_installed did not list every skill");
        }
        walked.push_back(bare_discovery(root, *database));
    }
    report(fmt::format("discovery of {} skills", skills).c_str(), median(listed), median(walked));
    std::printf("  (the page's parse is not counted: this bench's own JSON parser reads the "
                "answer in %.2f ms more)\n",
                median(parsed));

    hub.set_listing(directory_listing(records));
    const auto floor_db = tmp.path() / "floor.db";
    {
        auto db = platform::sqlite::Connection::open(floor_db, {});
        // bare_search writes to skills_catalog_entries without creating it, so the schema entry
        // picked here has to be the one that does. The enclosing block closes this connection
        // before the first round opens its own.
        if (!db || !db->execute_script(skills::catalog::kSkillsSchema[2])) {
            bench::fail_with("no floor database");
        }
    }
    std::vector<double> searched;
    std::vector<double> bare;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        const auto answer =
            harness.call("skills_catalog_search", {{"input", {{"query", "documents"}}}});
        searched.push_back(millis_since(start));
        // The answer has to hold all the records, not a page of them; otherwise the tool would be
        // timed on less work than the floor.
        if (!answer.ok || answer.value.at("skills").size() != static_cast<std::size_t>(records)) {
            bench::fail_with("skills_catalog_search did not read every record");
        }
        bare.push_back(bare_search(hub.url(), floor_db));
    }
    report(fmt::format("catalog search over {} records", records).c_str(), median(searched),
           median(bare));
    return 0;
}
