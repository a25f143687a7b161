#pragma once

#include <memory>
#include <string_view>

#include "platform/extensions/desktop_notifier.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

inline constexpr std::string_view kNotificationActionEvent = "notification://action-performed";

// "plugin:notification|…": desktop notifications through the session bus; "notify" and "show"
// take {options: {title, body?, largeBody?, summary?, autoCancel?, icon?, extra?}}. Permission
// is granted exactly when a notification service is there. Acting on a notification raises
// kNotificationActionEvent with {actionId, notification: {id, title, body, largeBody, summary,
// extra}}.
class NotificationPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "notification"; }
    void setup(const shell::AppHandle& app) override;
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;

private:
    std::unique_ptr<DesktopNotifier> notifier_; // null without a session bus
};

} // namespace tarn::platform::extensions
