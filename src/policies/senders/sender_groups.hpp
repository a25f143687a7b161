#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

// Named sets of channel-scoped sender identities that an agent's channel binding admits.
namespace tarn::policies::senders {

inline constexpr std::string_view kAnyoneGroupId = "anyone";

struct SenderGroupPolicy {
    std::string id;
    std::optional<std::string> name;
    std::vector<std::string> sender_identities;
    bool builtin = false;

    bool operator==(const SenderGroupPolicy&) const = default;
};

// The built-in group: id "anyone", name "Anyone", no identities.
SenderGroupPolicy anyone_group();

// Trimmed, ASCII lower-cased; inner spaces stay. May be empty.
std::string normalize_group_id(std::string_view id);

// The stored form of a pushed group; none when its id is blank. A built-in mark or the id
// "anyone" gives a built-in group whatever else was sent.
std::optional<SenderGroupPolicy> normalize_group(SenderGroupPolicy group);

// "platform:channel:sender" with each part trimmed and the platform ASCII lower-cased; none when
// a part is blank.
std::optional<std::string> scoped_sender_identity(std::string_view platform,
                                                  std::string_view channel_id,
                                                  std::string_view sender_id);

} // namespace tarn::policies::senders

// Reads "sender_ids" as well as "sender_identities"; writes all four keys.
template <> struct tarn::json::Codec<tarn::policies::senders::SenderGroupPolicy> {
    static Result<tarn::policies::senders::SenderGroupPolicy> read(const Json& value);
    static Json write(const tarn::policies::senders::SenderGroupPolicy& group);
};
