#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn::testing {

// One org.freedesktop.Notifications.Notify call as the server received it.
struct ReceivedNotification {
    std::uint32_t id = 0; // what the server answered
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints; // values as printed GVariant text
    std::int32_t expire_timeout = 0;
};

// A notification server owning org.freedesktop.Notifications on the given bus, served from a
// thread of its own. Ids start at kFirstId.
class FakeNotificationServer {
public:
    static constexpr std::uint32_t kFirstId = 41;

    // Returns once the name is owned.
    explicit FakeNotificationServer(const std::string& bus_address);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    std::vector<ReceivedNotification> received() const;

    // The signals a server sends when the user clicks a notification or it goes away.
    void invoke_action(std::uint32_t id, const std::string& action);
    void close(std::uint32_t id);

    // Called on the server thread.
    void on_method_call(const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation);

private:
    void serve(const std::string& bus_address);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ReceivedNotification> received_;
    std::uint32_t next_id_ = kFirstId;
};

} // namespace tarn::testing
