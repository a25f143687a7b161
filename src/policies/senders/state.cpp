/*
 * Keeps the pushed groups in a map by normalised id and answers from it whether a sender is
 * admitted. A replace swaps the entire map under the exclusive lock, while listing and evaluation
 * share the lock, so a reader sees either the old set or the new one. Ids are normalised on
 * storing and on lookup alike, otherwise the keys would not meet.
 */
#include "policies/senders/state.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/text/utf8.hpp"

namespace tarn::policies::senders {

namespace {

const std::string& sort_label(const SenderGroupPolicy& group) {
    return group.name ? *group.name : group.id;
}

} // namespace

std::vector<SenderGroupPolicy> SenderPolicyState::list_groups() const {
    std::vector<SenderGroupPolicy> groups;
    {
        std::shared_lock lock(mutex_);
        for (const auto& [id, group] : groups_) {
            groups.push_back(group);
        }
    }
    // True only before the first replace, which stores this group itself.
    if (std::none_of(groups.begin(), groups.end(),
                     [](const auto& group) { return group.id == kAnyoneGroupId; })) {
        groups.push_back(anyone_group());
    }
    // The map yields groups in id order and the sort is stable, so groups with equal labels stay
    // ordered by id.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& left, const auto& right) {
        if (left.builtin != right.builtin) {
            return left.builtin;
        }
        return sort_label(left) < sort_label(right);
    });
    return groups;
}

void SenderPolicyState::replace_groups(std::vector<SenderGroupPolicy> groups) {
    std::map<std::string, SenderGroupPolicy> next;
    for (auto& group : groups) {
        if (auto normalized = normalize_group(std::move(group))) {
            // Key and value each need the id, so it is copied before the group is moved away.
            std::string id = normalized->id;
            next.insert_or_assign(std::move(id), std::move(*normalized));
        }
    }
    if (!next.contains(std::string(kAnyoneGroupId))) {
        next.emplace(std::string(kAnyoneGroupId), anyone_group());
    }
    std::unique_lock lock(mutex_);
    // The old groups end up in next, which is destroyed after the lock is released.
    groups_.swap(next);
}

bool SenderPolicyState::evaluate_sender(const std::vector<std::string>& group_ids,
                                        std::string_view platform, std::string_view channel_id,
                                        std::string_view sender_id) const {
    if (platform::text::trim_unicode_whitespace(sender_id).empty()) {
        return false;
    }
    std::set<std::string> listed;
    for (const auto& id : group_ids) {
        if (std::string normalized = normalize_group_id(id); !normalized.empty()) {
            listed.insert(std::move(normalized));
        }
    }
    if (listed.empty()) {
        return false;
    }
    // Decided without the stored groups, the platform or the channel, so it also holds before the
    // first replace.
    if (listed.contains(std::string(kAnyoneGroupId))) {
        return true;
    }
    const auto identity = scoped_sender_identity(platform, channel_id, sender_id);
    if (!identity) {
        return false;
    }
    std::shared_lock lock(mutex_);
    for (const auto& id : listed) {
        auto found = groups_.find(id);
        if (found == groups_.end()) {
            continue;
        }
        const auto& members = found->second.sender_identities;
        if (std::find(members.begin(), members.end(), *identity) != members.end()) {
            return true;
        }
    }
    return false;
}

} // namespace tarn::policies::senders
