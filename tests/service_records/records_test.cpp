/*
 * Fixes the JSON form of the managed service records: the keys a snapshot writes and their order,
 * and the spellings from which an action is read. The snapshot test fills in three fields and
 * leaves the others at their defaults, so it also shows what an untouched record looks like. The
 * action test reads both accepted forms, a bare string and an object with one key, and then the
 * inputs that must be refused.
 */
#include "service_records/records.hpp"

#include <gtest/gtest.h>

namespace tarn::service_records {
namespace {

TEST(ManagedServiceRecords, ASnapshotWritesEveryKeyInOrderWithNullsForEmptyValues) {
    ManagedServiceSnapshot snapshot;
    snapshot.id = "x";
    snapshot.kind = "k";
    snapshot.name = "X";

    const Json written = json::write(snapshot);

    // Keys are gathered in the order the object yields them and compared as a list, so a moved key
    // fails the test as well as a missing one.
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "kind",
                                              "name",
                                              "provider_type",
                                              "install_state",
                                              "runtime_state",
                                              "desired_state",
                                              "health_state",
                                              "autostart",
                                              "managed",
                                              "runtime_mode",
                                              "consumer_scope",
                                              "base_url",
                                              "health_url",
                                              "process_name",
                                              "install_path",
                                              "data_path",
                                              "version",
                                              "capabilities",
                                              "config",
                                              "metadata",
                                              "last_error"}));
    // An empty value is written as null; its key is neither dropped nor given an empty string.
    EXPECT_TRUE(written["version"].is_null());
    EXPECT_TRUE(written["provider_type"].is_null());
    // Comparing the dumped text checks the order of the nested keys along with their values.
    EXPECT_EQ(written["capabilities"].dump(),
              R"({"start":false,"stop":false,"restart":false,"remove":false,"update":false,)"
              R"("health_check":false,"configure":false})");
    EXPECT_EQ(written["install_state"], "not_installed");
    EXPECT_EQ(written["consumer_scope"], "host");
}

TEST(ManagedServiceRecords, ActionsAreReadByTheirExactLowerCaseNames) {
    EXPECT_EQ(json::read<ManagedServiceAction>(Json("health_check")).value(),
              ManagedServiceAction::HealthCheck);
    // An action may also come as an object whose single key is the name and whose value is null.
    EXPECT_EQ(json::read<ManagedServiceAction>(Json::parse(R"({"update":null})")).value(),
              ManagedServiceAction::Update);
    // These differ from the accepted names by a capital letter, by a lacking underscore, and by
    // not being in the list at all.
    for (const char* bad : {R"("Start")", R"("healthcheck")", R"("install")"}) {
        const auto read = json::read<ManagedServiceAction>(Json::parse(bad));
        ASSERT_FALSE(read) << bad;
        EXPECT_NE(read.error().find("expected one of `start`, `stop`, `restart`, `remove`, "
                                    "`update`, `health_check` or `cancel`"),
                  std::string::npos)
            << read.error();
    }
    // A value other than null is refused, and so are two keys, since only one action can be meant.
    EXPECT_FALSE(json::read<ManagedServiceAction>(Json::parse(R"({"update":1})")));
    EXPECT_FALSE(json::read<ManagedServiceAction>(Json::parse(R"({"a":null,"b":null})")));
}

} // namespace
} // namespace tarn::service_records
