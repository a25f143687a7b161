/*
 * Gives sender groups one stored form and converts them to and from JSON. The codec checks only
 * the shape and does not normalise; normalize_group does that before a group is stored. Members
 * are trimmed but keep their case, so to match they must be spelled exactly as
 * scoped_sender_identity builds them.
 */
#include "policies/senders/sender_groups.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::policies::senders {

namespace {

std::string trimmed(std::string_view text) {
    return std::string(platform::text::trim_unicode_whitespace(text));
}

using platform::text::ascii_lower;

SenderGroupPolicy builtin_group(std::string id) {
    return SenderGroupPolicy{std::move(id), "Anyone", {}, true};
}

} // namespace

SenderGroupPolicy anyone_group() {
    return builtin_group(std::string(kAnyoneGroupId));
}

std::string normalize_group_id(std::string_view id) {
    return ascii_lower(trimmed(id));
}

std::optional<SenderGroupPolicy> normalize_group(SenderGroupPolicy group) {
    std::string id = normalize_group_id(group.id);
    if (id.empty()) {
        return std::nullopt;
    }
    // A built-in group keeps its own normalised id but loses its name and members: id " Staff "
    // with the mark set becomes "staff", named "Anyone", with an empty list.
    if (group.builtin || id == kAnyoneGroupId) {
        return builtin_group(std::move(id));
    }
    std::vector<std::string> identities;
    for (const auto& identity : group.sender_identities) {
        std::string member = trimmed(identity);
        if (!member.empty()) {
            identities.push_back(std::move(member));
        }
    }
    // std::unique drops only neighbouring repeats, so the sort must come first.
    std::sort(identities.begin(), identities.end());
    identities.erase(std::unique(identities.begin(), identities.end()), identities.end());
    std::optional<std::string> name;
    // A blank name is stored as no name, which lets the listing fall back to the id.
    if (group.name) {
        if (std::string text = trimmed(*group.name); !text.empty()) {
            name = std::move(text);
        }
    }
    return SenderGroupPolicy{std::move(id), std::move(name), std::move(identities), false};
}

std::optional<std::string> scoped_sender_identity(std::string_view platform,
                                                  std::string_view channel_id,
                                                  std::string_view sender_id) {
    const std::string platform_part = ascii_lower(trimmed(platform));
    const std::string channel_part = trimmed(channel_id);
    const std::string sender_part = trimmed(sender_id);
    if (platform_part.empty() || channel_part.empty() || sender_part.empty()) {
        return std::nullopt;
    }
    // " Chat ", "C1 " and "U7" give "chat:C1:U7"; channel and sender keep their case.
    return fmt::format("{}:{}:{}", platform_part, channel_part, sender_part);
}

} // namespace tarn::policies::senders

namespace tarn::json {

using policies::senders::SenderGroupPolicy;

Result<SenderGroupPolicy> Codec<SenderGroupPolicy>::read(const Json& value) {
    if (!value.is_object()) {
        return fail(mismatch(value, "struct SenderGroupPolicy"));
    }
    SenderGroupPolicy group;
    // Only the id is required; the other keys, when missing, leave the defaults of the struct.
    auto id = value.find("id");
    if (id == value.end()) {
        return fail("missing field `id`");
    }
    TARN_CHECK(read_into(*id, group.id));
    if (auto name = value.find("name"); name != value.end()) {
        TARN_CHECK(read_into(*name, group.name));
    }
    auto identities = value.find("sender_identities");
    auto alias = value.find("sender_ids");
    // Both spellings together are refused, even with equal lists, so neither silently wins.
    if (identities != value.end() && alias != value.end()) {
        return fail("duplicate field `sender_identities`");
    }
    // The alias may be missing too; the list then stays empty.
    if (identities == value.end()) {
        identities = alias;
    }
    if (identities != value.end()) {
        TARN_CHECK(read_into(*identities, group.sender_identities));
    }
    if (auto builtin = value.find("builtin"); builtin != value.end()) {
        TARN_CHECK(read_into(*builtin, group.builtin));
    }
    return group;
}

Json Codec<SenderGroupPolicy>::write(const SenderGroupPolicy& group) {
    Json object = Json::object();
    object["id"] = group.id;
    // The qualifier is needed: a plain write here would find this member function first.
    object["name"] = json::write(group.name);
    object["sender_identities"] = group.sender_identities;
    object["builtin"] = group.builtin;
    return object;
}

} // namespace tarn::json
