#include <algorithm>
#include <chrono>

#include "channels/whatsapp_backend/store.hpp"

namespace tarn::channels::whatsapp_backend {

namespace wa = platform::whatsapp;
using Store = wa::Store;
using State = PersistedBackendState;

namespace {

// Removes the entries `expired` picks; answers how many went.
template <class MapType, class Expired>
std::uint32_t remove_expired(MapType& map, Expired expired) {
    const std::size_t before = map.size();
    std::erase_if(map, [&](const auto& entry) { return expired(entry.second); });
    return static_cast<std::uint32_t>(before - map.size());
}

} // namespace

Store::Async<std::vector<wa::Jid>>
AppDbBackedMemoryBackend::get_skdm_recipients(const std::string& group) {
    co_return co_await read([&](State& state) {
        return find_copy(state.skdm_recipients, group).value_or(std::vector<wa::Jid>{});
    });
}

Store::Changed AppDbBackedMemoryBackend::add_skdm_recipients(const std::string& group,
                                                             const std::vector<wa::Jid>& devices) {
    co_return co_await mutate([&](State& state) {
        auto& known = state.skdm_recipients[group];
        for (const auto& device : devices) {
            if (std::find(known.begin(), known.end(), device) == known.end()) {
                known.push_back(device);
            }
        }
    });
}

Store::Changed AppDbBackedMemoryBackend::clear_skdm_recipients(const std::string& group) {
    co_return co_await mutate([&](State& state) { state.skdm_recipients.erase(group); });
}

Store::Async<std::optional<wa::LidMapping>>
AppDbBackedMemoryBackend::get_lid_mapping(const std::string& lid) {
    co_return co_await read([&](State& state) { return find_copy(state.lid_mappings, lid); });
}

Store::Async<std::optional<wa::LidMapping>>
AppDbBackedMemoryBackend::get_pn_mapping(const std::string& phone) {
    co_return co_await read([&](State& state) -> std::optional<wa::LidMapping> {
        const auto lid = find_copy(state.pn_to_lid, phone);
        if (!lid) {
            return std::nullopt;
        }
        return find_copy(state.lid_mappings, *lid);
    });
}

Store::Changed AppDbBackedMemoryBackend::put_lid_mapping(const wa::LidMapping& mapping) {
    co_return co_await mutate([&](State& state) {
        const auto earlier = state.lid_mappings.find(mapping.lid);
        if (earlier != state.lid_mappings.end() &&
            earlier->second.phone_number != mapping.phone_number) {
            state.pn_to_lid.erase(earlier->second.phone_number);
        }
        state.pn_to_lid[mapping.phone_number] = mapping.lid;
        state.lid_mappings[mapping.lid] = mapping;
    });
}

Store::Async<std::vector<wa::LidMapping>> AppDbBackedMemoryBackend::get_all_lid_mappings() {
    co_return co_await read([](State& state) {
        std::vector<wa::LidMapping> mappings;
        for (const auto& entry : state.lid_mappings) {
            mappings.push_back(entry.second);
        }
        return mappings;
    });
}

Store::Changed AppDbBackedMemoryBackend::save_base_key(const std::string& address,
                                                       const std::string& message_id,
                                                       const Bytes& key) {
    co_return co_await mutate([&](State& state) { state.base_keys[{address, message_id}] = key; });
}

Store::Async<bool> AppDbBackedMemoryBackend::has_same_base_key(const std::string& address,
                                                               const std::string& message_id,
                                                               const Bytes& key) {
    co_return co_await read([&](State& state) {
        return find_copy(state.base_keys, TextPair{address, message_id}) == key;
    });
}

Store::Changed AppDbBackedMemoryBackend::delete_base_key(const std::string& address,
                                                         const std::string& message_id) {
    co_return co_await mutate([&](State& state) { state.base_keys.erase({address, message_id}); });
}

Store::Changed AppDbBackedMemoryBackend::update_device_list(const wa::DeviceListRecord& record) {
    co_return co_await mutate([&](State& state) { state.device_lists[record.user] = record; });
}

Store::Async<std::optional<wa::DeviceListRecord>>
AppDbBackedMemoryBackend::get_devices(const std::string& user) {
    co_return co_await read([&](State& state) { return find_copy(state.device_lists, user); });
}

Store::Changed AppDbBackedMemoryBackend::mark_forget_sender_key(const std::string& group,
                                                                const std::string& participant) {
    co_return co_await mutate([&](State& state) {
        auto& marks = state.forget_marks[group];
        if (std::find(marks.begin(), marks.end(), participant) == marks.end()) {
            marks.push_back(participant);
        }
    });
}

Store::Async<StoreResult<std::vector<std::string>>>
AppDbBackedMemoryBackend::consume_forget_marks(const std::string& group) {
    co_return co_await mutate([&](State& state) {
        std::vector<std::string> marks;
        if (auto found = state.forget_marks.find(group); found != state.forget_marks.end()) {
            marks = std::move(found->second);
            state.forget_marks.erase(found);
        }
        return marks;
    });
}

Store::Async<std::optional<wa::TcTokenEntry>>
AppDbBackedMemoryBackend::get_tc_token(const std::string& jid) {
    co_return co_await read([&](State& state) { return find_copy(state.tc_tokens, jid); });
}

Store::Changed AppDbBackedMemoryBackend::put_tc_token(const std::string& jid,
                                                      const wa::TcTokenEntry& entry) {
    co_return co_await mutate([&](State& state) { state.tc_tokens[jid] = entry; });
}

Store::Changed AppDbBackedMemoryBackend::delete_tc_token(const std::string& jid) {
    co_return co_await mutate([&](State& state) { state.tc_tokens.erase(jid); });
}

Store::Async<std::vector<std::string>> AppDbBackedMemoryBackend::get_all_tc_token_jids() {
    co_return co_await read([](State& state) {
        std::vector<std::string> jids;
        for (const auto& entry : state.tc_tokens) {
            jids.push_back(entry.first);
        }
        return jids;
    });
}

Store::Async<StoreResult<std::uint32_t>>
AppDbBackedMemoryBackend::delete_expired_tc_tokens(std::int64_t cutoff) {
    co_return co_await mutate([&](State& state) {
        return remove_expired(state.tc_tokens, [&](const wa::TcTokenEntry& entry) {
            return entry.token_timestamp < cutoff;
        });
    });
}

Store::Changed AppDbBackedMemoryBackend::store_sent_message(const std::string& chat,
                                                            const std::string& message_id,
                                                            const Bytes& payload) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    co_return co_await mutate([&](State& state) {
        state.sent_messages[{chat, message_id}] = SentMessageEntry{payload, now};
    });
}

Store::Async<StoreResult<std::optional<Bytes>>>
AppDbBackedMemoryBackend::take_sent_message(const std::string& chat,
                                            const std::string& message_id) {
    co_return co_await mutate([&](State& state) -> std::optional<Bytes> {
        const auto found = state.sent_messages.find({chat, message_id});
        if (found == state.sent_messages.end()) {
            return std::nullopt;
        }
        Bytes payload = std::move(found->second.payload);
        state.sent_messages.erase(found);
        return payload;
    });
}

Store::Async<StoreResult<std::uint32_t>>
AppDbBackedMemoryBackend::delete_expired_sent_messages(std::int64_t cutoff) {
    co_return co_await mutate([&](State& state) {
        return remove_expired(state.sent_messages, [&](const SentMessageEntry& entry) {
            return entry.sent_at < cutoff;
        });
    });
}

} // namespace tarn::channels::whatsapp_backend
