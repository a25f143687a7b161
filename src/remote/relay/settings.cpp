/*
 * Fetches the desktop record and phone list, checks them and swaps them into the shared
 * configuration. The state lock is taken twice, once to copy the configuration and once to store
 * the answer, and is free during the request. A failure at any step before the second lock leaves
 * the held configuration and sessions as they were.
 */
#include "remote/relay/settings.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/http/status_text.hpp"
#include "platform/try.hpp"
#include "remote/relay/service_request.hpp"
#include "remote/relay/trusted_phones.hpp"
#include "remote/relay/urls.hpp"
#include "remote/relay/wire_json.hpp"

namespace tarn::remote::relay {

namespace {

// Order matters: read_settings_response asks for members by index, 0 for desktop and 1 for
// mobileDevices.
constexpr std::array<std::string_view, 2> kSettingsKeys{"desktop", "mobileDevices"};
const std::array<WireMember, 2> kSettingsMembers{
    {{"desktop", &kDesktopSummaryShape}, {"mobileDevices", &kMobileDeviceListShape}}};
const WireShape kSettingsShape{WireShape::Kind::Record, kSettingsMembers, nullptr};

} // namespace

// Both records are read before the response is built, so a failure in either gives an error and no
// partial result.
Result<RemoteDesktopSettingsResponse> read_settings_response(std::string_view text) {
    TARN_TRY(value, parse_wire_json(text, kSettingsShape));
    TARN_TRY(members, RecordMembers::open(value, "RemoteDesktopSettingsResponse", kSettingsKeys));
    TARN_TRY(desktop, members.required(0));
    TARN_TRY(devices, members.required(1));
    TARN_TRY(desktop_record, read_desktop_summary(*desktop));
    TARN_TRY(device_records, read_mobile_devices(*devices));
    return RemoteDesktopSettingsResponse{std::move(desktop_record), std::move(device_records)};
}

boost::asio::awaitable<Status> refresh_remote_settings(RemoteRelayNativeState& state) {
    std::optional<RemoteRelayConfig> config;
    {
        // Copies the configuration, so the request below does not depend on what others do to the
        // shared one meanwhile.
        auto inner = state.lock_inner();
        config = inner->config;
    }
    if (!config) {
        co_return fail("Desktop relay configuration is missing.");
    }
    auto request = service_request(*config, "GET", "api/app/remote/desktop");
    if (!request) {
        co_return fail(std::move(request.error()));
    }
    if (auto headers = apply_sync_headers(*request, config->sync_headers); !headers) {
        co_return fail("Desktop settings refresh failed: " + headers.error());
    }
    auto sent =
        co_await send_within(state.client(), std::move(*request), state.timings().settings_limit);
    if (!sent) {
        co_return fail("Desktop settings refresh failed: " + sent.error());
    }
    // The outer Result was good, so an empty optional here means settings_limit passed.
    if (!*sent) {
        co_return fail("Desktop settings refresh failed: the relay service did not answer in time");
    }
    const auto& response = **sent;
    if (response.status < 200 || response.status > 299) {
        co_return fail(fmt::format("Desktop settings refresh failed with status {} {}.",
                                   response.status,
                                   platform::http::reason_phrase(response.status)));
    }
    auto settings = read_settings_response(response.body);
    if (!settings) {
        co_return fail("Desktop settings refresh could not be read: " + settings.error());
    }
    {
        auto inner = state.lock_inner();
        // disconnect may have dropped the configuration during the wait; the answer is then
        // discarded and the pruning below clears all sessions.
        if (inner->config) {
            inner->config->desktop = std::move(settings->desktop);
            inner->config->mobile_devices = std::move(settings->mobile_devices);
        }
        // Done under the same lock as the new list, so no other lock holder sees that list beside
        // sessions of phones it no longer has active.
        prune_sessions_for_mobile_devices(*inner);
    }
    state.log_info("settings_refreshed", "Native desktop relay refreshed mobile trust settings.",
                   Json::object());
    co_return Status{};
}

} // namespace tarn::remote::relay
