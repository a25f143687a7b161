/*
 * Builds the base request for hub transfers, with its time and redirect limits but no URL, reading
 * the stall override afresh on each call.
 */
#include "models/downloads/download_limits.hpp"

#include <charconv>

#include "product/endpoints.hpp"

namespace tarn::models::downloads {

namespace {

std::chrono::seconds stall_limit() {
    constexpr std::chrono::seconds kDefault{120};
    const auto text = product::test_override("VESKTARN_DOWNLOAD_STALL_LIMIT_S");
    long seconds = 0;
    // A missing, unreadable, zero or negative override gives the default, so "abc" and "-5" both
    // mean 120 s.
    if (!text ||
        std::from_chars(text->data(), text->data() + text->size(), seconds).ec != std::errc{} ||
        seconds <= 0) {
        return kDefault;
    }
    return std::chrono::seconds(seconds);
}

} // namespace

platform::http::Request hub_transfer_limits() {
    platform::http::Request limits;
    limits.connect_timeout = std::chrono::seconds(30);
    limits.timeout = std::chrono::milliseconds(0);
    limits.stall_timeout = stall_limit();
    limits.max_redirections = 10;
    return limits;
}

} // namespace tarn::models::downloads
