/*
 * Builds an application with the mount policy, the network guard, a container runtime and a
 * BotManager, and runs agent commands against it. The constructor registers the parts; call passes
 * each command to the inner harness, while ok and error add the expectation and unpack the answer.
 * Updates from the manager go into events_, which is guarded by mutex_ because they may arrive on
 * another thread.
 */
#include "bots_harness.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/workspace_root.hpp"
#include "policies/network/setup.hpp"

namespace tarn::bots {

BotsHarness::BotsHarness(std::vector<std::string> engines) {
    const auto& app = harness_.app();
    // A failed expectation is recorded but does not stop the constructor, so later failures may
    // only follow from this one.
    EXPECT_TRUE(policies::mount::register_mount_policy(app).has_value());
    EXPECT_TRUE(policies::network::register_network_guard(app, app::network_guard_bundle_json())
                    .has_value());
    app.manage(std::make_shared<containers::runtime::ContainerRuntime>(app, std::move(engines)));
    manager_ = std::make_shared<BotManager>(app.runtime().executor(),
                                            policies::mount::managed_workspace_root(app.paths()),
                                            [this](const BotUpdateEvent& event) {
                                                // The callback captures this, so it must not run
                                                // after the harness object is gone.
                                                const std::lock_guard lock(mutex_);
                                                events_.push_back(json::write(event));
                                            });
    // The application and manager_ share ownership of the same manager, so the states a test sets
    // through manager() are those the commands see.
    app.manage(manager_);
}

testing::CommandAnswer BotsHarness::call(const std::string& command, const Json& arguments) {
    return harness_.call(command, arguments);
}

Json BotsHarness::ok(const std::string& command, const Json& arguments) {
    const auto answer = call(command, arguments);
    EXPECT_TRUE(answer.ok) << command << " " << arguments.dump() << " -> " << answer.value.dump();
    return answer.value;
}

std::string BotsHarness::error(const std::string& command, const Json& arguments) {
    const auto answer = call(command, arguments);
    EXPECT_FALSE(answer.ok) << command << " " << arguments.dump() << " -> " << answer.value.dump();
    // An answer that is not a string is returned as its JSON text, so a comparison shows what came
    // instead.
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

std::string BotsHarness::create_host_bot(const Json& params) {
    const Json created = ok("create_bot", {{"params", params}});
    // An answer without an id gives an empty string.
    return created.value("id", "");
}

std::vector<Json> BotsHarness::events() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy made while the lock is held, so later events do not change what the test is
    // looking at.
    return events_;
}

std::size_t BotsHarness::event_count() const {
    const std::lock_guard lock(mutex_);
    return events_.size();
}

} // namespace tarn::bots
