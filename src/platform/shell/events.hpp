#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::shell {

struct EventDelivery {
    std::string window_label;
    std::string script;  // evaluated in that window's page
};

// Page listeners by event name. Main thread only.
class EventHub {
public:
    std::uint64_t listen(std::string event, std::string window_label, EventTarget target,
                         std::uint64_t callback_id);
    void unlisten(std::string_view event, std::uint64_t event_id);
    void forget_window(std::string_view window_label);

    // One script per window with listeners the event reaches.
    std::vector<EventDelivery> deliveries(std::string_view event, const Json& payload,
                                          const EventTarget& to) const;

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::string window_label;
        EventTarget target;
        std::uint64_t callback_id;
    };

    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

// "plugin:event|listen", "unlisten", "emit" and "emit_to".
class EventPlugin final : public Plugin {
public:
    std::string_view name() const override { return "event"; }
    bool handle(const AppHandle& app, std::string_view command, Invocation& call,
                const ResolvedAccess& access) override;
};

}  // namespace tarn::platform::shell
