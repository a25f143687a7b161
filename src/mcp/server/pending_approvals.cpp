#include "mcp/server/pending_approvals.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace tarn::mcp::server {

namespace {

constexpr std::size_t kRecordFieldCount =
    std::tuple_size_v<decltype(json::RecordFields<McpPendingApprovalRecord>::list)>;

} // namespace

Result<McpPendingApprovalRecord> read_pending_approval(const Json& value) {
    if (value.is_array() && value.size() != kRecordFieldCount) {
        return fail(fmt::format("invalid length {}, expected {} elements", value.size(),
                                kRecordFieldCount));
    }
    return json::read<McpPendingApprovalRecord>(value);
}

void McpPendingApprovalsState::upsert(McpPendingApprovalRecord record) {
    std::unique_lock lock(mutex_);
    std::string id = record.id;
    records_.insert_or_assign(std::move(id), std::move(record));
}

void McpPendingApprovalsState::remove(const std::string& request_id) {
    std::unique_lock lock(mutex_);
    records_.erase(request_id);
}

std::vector<McpPendingApprovalRecord> McpPendingApprovalsState::list() const {
    std::vector<McpPendingApprovalRecord> copies;
    {
        std::shared_lock lock(mutex_);
        copies.reserve(records_.size());
        for (const auto& [id, record] : records_) {
            copies.push_back(record);
        }
    }
    std::ranges::stable_sort(copies, std::ranges::greater{}, &McpPendingApprovalRecord::created_at);
    return copies;
}

std::optional<McpPendingApprovalRecord>
McpPendingApprovalsState::find(const std::string& request_id) const {
    std::shared_lock lock(mutex_);
    const auto found = records_.find(request_id);
    if (found == records_.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace tarn::mcp::server
