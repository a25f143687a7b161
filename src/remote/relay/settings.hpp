#pragma once

#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "remote/relay/state.hpp"
#include "remote/relay/types.hpp"

// Reloading this desktop's record and the phone list from the relay service.
namespace tarn::remote::relay {

struct RemoteDesktopSettingsResponse {
    RemoteDesktopSummary desktop;
    std::vector<RemoteMobileDeviceSummary> mobile_devices;
};

Result<RemoteDesktopSettingsResponse> read_settings_response(std::string_view text);

// GET api/app/remote/desktop; replaces the desktop record and the phone list of the held
// configuration and prunes the sessions.
boost::asio::awaitable<Status> refresh_remote_settings(RemoteRelayNativeState& state);

} // namespace tarn::remote::relay
