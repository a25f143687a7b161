#include "sync/apply/session_order.hpp"

#include "platform/text/utf8.hpp"

namespace tarn::sync::apply {

std::optional<std::string> sync_row_text(const SyncRow& row, std::string_view column) {
    auto found = row.find(std::string(column));
    if (found == row.end() || !found->second.is_string()) {
        return std::nullopt;
    }
    const auto& text = found->second.get_ref<const std::string&>();
    if (platform::text::trim_unicode_whitespace(text).empty()) {
        return std::nullopt;
    }
    return text;
}

SessionOrderKey session_order_key(const std::optional<std::string>& last_used_at,
                                  const std::optional<std::string>& updated_at,
                                  const std::optional<std::string>& created_at, std::string id) {
    return {last_used_at.value_or(""), updated_at.value_or(""), created_at.value_or(""),
            std::move(id)};
}

} // namespace tarn::sync::apply
