#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "policies/senders/sender_groups.hpp"

namespace tarn::policies::senders {

// The sender groups the interface pushed, in memory only. Starts empty; the built-in group is
// always listed and always stored after the first replace.
class SenderPolicyState {
public:
    // Built-in groups first, then by name (the id when unnamed), byte by byte.
    std::vector<SenderGroupPolicy> list_groups() const;

    // Normalised outside the lock; a later group with the same id replaces an earlier one.
    void replace_groups(std::vector<SenderGroupPolicy> groups);

    // Whether a binding listing `group_ids` admits this sender: never a blank sender, and nobody
    // when the binding lists no group (its groups were deleted); any other sender when it lists
    // "anyone"; else a member of a listed group that exists.
    bool evaluate_sender(const std::vector<std::string>& group_ids, std::string_view platform,
                         std::string_view channel_id, std::string_view sender_id) const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, SenderGroupPolicy> groups_;
};

} // namespace tarn::policies::senders
