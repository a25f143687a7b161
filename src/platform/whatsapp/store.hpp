/*
 * Declares the asynchronous interface the client reads and writes its persistent state through,
 * with the error type its writes report. Calls return Asio awaitables. A plain lookup answers with
 * a value, a list or an empty optional, while a call that changes something wraps its answer in
 * StoreResult so that the caller can see a failure. Records are keyed by strings, numeric ids or
 * raw bytes, and many travel as opaque Bytes that this interface does not interpret.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/whatsapp/jid.hpp"
#include "platform/whatsapp/records.hpp"

// The storage the client keeps its device, Signal, app-state and protocol state in; the program
// supplies it. Reads answer from what the store holds and cannot fail.
namespace tarn::platform::whatsapp {

// Equality compares the kind and the message, so two Database errors with different texts are
// unequal. Compare `kind` alone to test for a class of failure.
struct StoreError {
    enum class Kind { Io, Database, Serialization };
    Kind kind;
    std::string message;

    bool operator==(const StoreError&) const = default;
};

// "I/O error: {}", "database error: {}" or "serialization error: {}".
std::string describe(const StoreError& error);

// With no argument this is std::expected<void, StoreError>: success carries no value, and only the
// error side holds data.
template <class T = void> using StoreResult = std::expected<T, StoreError>;

// Many arguments are passed by const reference. An override written as a coroutine keeps just the
// reference and starts running when awaited, so the caller must keep the arguments alive until the
// co_await finishes.
class Store {
public:
    // Lets an implementation be destroyed through a Store pointer.
    virtual ~Store() = default;

    template <class T> using Async = boost::asio::awaitable<T>;
    using Changed = Async<StoreResult<>>;

    // Device
    virtual Async<std::optional<DeviceRecord>> load() = 0;
    virtual Changed save(const DeviceRecord& device) = 0;
    // A new device id; makes a fresh device record when none is stored.
    virtual Async<StoreResult<std::int32_t>> create() = 0;
    virtual Async<bool> exists() = 0;
    // Saves the state and keeps a labelled copy for diagnosis.
    virtual Changed snapshot_db(const std::string& name, const std::optional<Bytes>& extra) = 0;
    // Forgets the whole session, the device record and every key with it, and its labelled
    // copies: the next start pairs afresh.
    virtual Changed clear() = 0;

    // Signal
    virtual Changed put_identity(const std::string& address, const Identity& key) = 0;
    virtual Async<std::optional<Bytes>> load_identity(const std::string& address) = 0;
    virtual Changed delete_identity(const std::string& address) = 0;
    // This can answer only with a record or nothing; has_session is the one that can also report
    // an error.
    virtual Async<std::optional<Bytes>> get_session(const std::string& address) = 0;
    virtual Changed put_session(const std::string& address, const Bytes& record) = 0;
    virtual Changed delete_session(const std::string& address) = 0;
    virtual Async<StoreResult<bool>> has_session(const std::string& address) = 0;
    virtual Changed store_prekey(std::uint32_t id, const Bytes& record, bool uploaded) = 0;
    // One `uploaded` flag covers the whole batch, so keys that differ in it need separate calls.
    virtual Changed store_prekeys_batch(const std::vector<std::pair<std::uint32_t, Bytes>>& keys,
                                        bool uploaded) = 0;
    virtual Async<std::optional<Bytes>> load_prekey(std::uint32_t id) = 0;
    virtual Changed remove_prekey(std::uint32_t id) = 0;
    // A bare number with no optional: the type gives an empty store no answer of its own.
    virtual Async<std::uint32_t> get_max_prekey_id() = 0;
    virtual Changed store_signed_prekey(std::uint32_t id, const Bytes& record) = 0;
    virtual Async<std::optional<Bytes>> load_signed_prekey(std::uint32_t id) = 0;
    virtual Async<std::vector<std::pair<std::uint32_t, Bytes>>> load_all_signed_prekeys() = 0;
    virtual Changed remove_signed_prekey(std::uint32_t id) = 0;
    virtual Changed put_sender_key(const std::string& name, const Bytes& record) = 0;
    virtual Async<std::optional<Bytes>> get_sender_key(const std::string& name) = 0;
    virtual Changed delete_sender_key(const std::string& name) = 0;

    // App-state sync
    virtual Async<std::optional<AppStateSyncKey>> get_sync_key(const Bytes& id) = 0;
    virtual Changed set_sync_key(const Bytes& id, const AppStateSyncKey& key) = 0;
    // Leaves the latest key id as it is.
    virtual Changed delete_sync_key(const Bytes& id) = 0;
    // Not optional: a collection with no stored version reads as a default HashState.
    virtual Async<HashState> get_version(const std::string& collection) = 0;
    virtual Changed set_version(const std::string& collection, const HashState& state) = 0;
    // The collection's version reads as the default again.
    virtual Changed delete_version(const std::string& collection) = 0;
    virtual Changed put_mutation_macs(const std::string& collection, std::uint64_t version,
                                      const std::vector<std::pair<Bytes, Bytes>>& macs) = 0;
    // The lookup names no version, although put_mutation_macs is given one: the collection and
    // index MAC alone must find the entry.
    virtual Async<std::optional<Bytes>> get_mutation_mac(const std::string& collection,
                                                         const Bytes& index_mac) = 0;
    virtual Changed delete_mutation_macs(const std::string& collection,
                                         const std::vector<Bytes>& index_macs) = 0;
    // May name a key that get_sync_key no longer finds, because delete_sync_key leaves this id
    // alone. Callers have to handle an empty answer from both.
    virtual Async<std::optional<Bytes>> get_latest_sync_key_id() = 0;

    // Protocol
    virtual Async<std::vector<Jid>> get_skdm_recipients(const std::string& group) = 0;
    virtual Changed add_skdm_recipients(const std::string& group,
                                        const std::vector<Jid>& devices) = 0;
    // Drops the group's whole list; the interface has no call to remove a single device from it.
    virtual Changed clear_skdm_recipients(const std::string& group) = 0;
    virtual Async<std::optional<LidMapping>> get_lid_mapping(const std::string& lid) = 0;
    virtual Async<std::optional<LidMapping>> get_pn_mapping(const std::string& phone) = 0;
    // One write has to serve both lookups above, by lid and by phone.
    virtual Changed put_lid_mapping(const LidMapping& mapping) = 0;
    virtual Async<std::vector<LidMapping>> get_all_lid_mappings() = 0;
    virtual Changed save_base_key(const std::string& address, const std::string& message_id,
                                  const Bytes& key) = 0;
    // A bool has no separate value for a message with no saved key.
    virtual Async<bool> has_same_base_key(const std::string& address, const std::string& message_id,
                                          const Bytes& key) = 0;
    virtual Changed delete_base_key(const std::string& address, const std::string& message_id) = 0;
    // The user is not passed apart, so the key get_devices looks up has to come from the record
    // itself.
    virtual Changed update_device_list(const DeviceListRecord& record) = 0;
    virtual Async<std::optional<DeviceListRecord>> get_devices(const std::string& user) = 0;
    virtual Changed mark_forget_sender_key(const std::string& group,
                                           const std::string& participant) = 0;
    // The StoreResult keeps a failure distinct from an empty list of marks.
    virtual Async<StoreResult<std::vector<std::string>>>
    consume_forget_marks(const std::string& group) = 0;
    virtual Async<std::optional<TcTokenEntry>> get_tc_token(const std::string& jid) = 0;
    virtual Changed put_tc_token(const std::string& jid, const TcTokenEntry& entry) = 0;
    virtual Changed delete_tc_token(const std::string& jid) = 0;
    virtual Async<std::vector<std::string>> get_all_tc_token_jids() = 0;
    virtual Async<StoreResult<std::uint32_t>> delete_expired_tc_tokens(std::int64_t cutoff) = 0;
    virtual Changed store_sent_message(const std::string& chat, const std::string& message_id,
                                       const Bytes& payload) = 0;
    // Two layers to unwrap: first the error, then the optional, which is empty when there is no
    // payload to give.
    virtual Async<StoreResult<std::optional<Bytes>>>
    take_sent_message(const std::string& chat, const std::string& message_id) = 0;
    virtual Async<StoreResult<std::uint32_t>> delete_expired_sent_messages(std::int64_t cutoff) = 0;
};

} // namespace tarn::platform::whatsapp
