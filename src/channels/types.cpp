/*
 * Reads an approval request from strict JSON text, checking an array's length before its values
 * are matched to fields by position.
 */
#include "channels/types.hpp"

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::channels {

namespace {

// Taken from the record's field list, so the length check follows when a field is added there.
constexpr std::size_t kApprovalFieldCount = json::Codec<ChannelApprovalRequest>::field_count;

} // namespace

Result<ChannelApprovalRequest> read_approval_request(std::string_view text) {
    TARN_TRY(value, json::parse_strict(text));
    if (value.is_array() && value.size() != kApprovalFieldCount) {
        return fail(fmt::format("invalid length {}, expected {} elements", value.size(),
                                kApprovalFieldCount));
    }
    return json::read<ChannelApprovalRequest>(value);
}

} // namespace tarn::channels
