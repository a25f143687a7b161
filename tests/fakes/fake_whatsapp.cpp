/*
 * Stands in for the WhatsApp client library: the library object builds clients, and tests drive
 * each client by calling methods that write to the session store and deliver events to the handler
 * from its parts. Test-side methods block on store work through await(), while the client's own
 * coroutines use co_await. Device, flags and recorded sends sit behind a mutex that is released
 * before store work or event delivery, because a handler may call back into the client. A changed
 * device reaches the store when flush_persisted() is called.
 */
#include "fakes/fake_whatsapp.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

namespace tarn::testing {

namespace asio = boost::asio;
namespace wa = platform::whatsapp;

namespace {

class FakeRunHandle : public wa::RunHandle {
public:
    explicit FakeRunHandle(std::function<void()> on_abort) : on_abort_(std::move(on_abort)) {}
    void abort() override { on_abort_(); }

private:
    std::function<void()> on_abort_;
};

wa::Bytes bytes_of(const std::string& text) {
    return wa::Bytes(text.begin(), text.end());
}

// Text that does not parse gives an address on the server "invalid" instead of an error, so a test
// can send a malformed sender or chat through the handler.
wa::Jid must_parse(const std::string& text) {
    auto jid = wa::parse_jid(text);
    return jid ? *jid : wa::Jid{text, "invalid"};
}

} // namespace

FakeWhatsAppClient::FakeWhatsAppClient(wa::ClientParts parts,
                                       std::optional<wa::DeviceRecord> device)
    : parts_(std::move(parts)), device_(std::move(device)) {}

// Blocks the calling thread until the task has finished on the executor, and rethrows what the
// task threw. It must not be called from the executor's only thread: the task could then never run
// and get() would wait forever.
template <class T> T FakeWhatsAppClient::await(asio::awaitable<T> task) {
    return asio::co_spawn(parts_.runtime.executor, std::move(task), asio::use_future).get();
}

// Starts the handler and does not wait for it to finish, so a test has to wait for the effects it
// expects. The handler receives a shared pointer to this client, which must therefore be owned by
// a shared_ptr.
void FakeWhatsAppClient::deliver(wa::Event event) {
    asio::co_spawn(parts_.runtime.executor, parts_.handler(std::move(event), shared_from_this()),
                   asio::detached);
}

void FakeWhatsAppClient::show_qr(const std::string& code) {
    deliver(wa::PairingQrCode{code});
}

void FakeWhatsAppClient::show_pairing_code(const std::string& code) {
    deliver(wa::PairingCode{code});
}

// Leaves the store as a fresh pairing would: a device, three prekeys, a signed prekey, a sync key
// and a collection version. The first failing step returns its error, with the earlier writes
// still in the store and the client not paired.
wa::StoreResult<> FakeWhatsAppClient::pair(const wa::Jid& phone_number, const wa::Jid& lid) {
    wa::Store& store = *parts_.store;
    if (auto created = await(store.create()); !created) {
        return std::unexpected(created.error());
    }
    auto device = await(store.load());
    if (!device) {
        return std::unexpected(wa::StoreError{wa::StoreError::Kind::Database, "no device"});
    }
    const std::vector<std::pair<std::uint32_t, wa::Bytes>> prekeys{
        {1, bytes_of("prekey-1")}, {2, bytes_of("prekey-2")}, {3, bytes_of("prekey-3")}};
    if (auto stored = await(store.store_prekeys_batch(prekeys, true)); !stored) {
        return stored;
    }
    const wa::Bytes signed_prekey = bytes_of("signed-prekey-1");
    if (auto stored = await(store.store_signed_prekey(1, signed_prekey)); !stored) {
        return stored;
    }
    const wa::Bytes key_id = bytes_of("sync-key-1");
    const wa::AppStateSyncKey key{bytes_of("key-data"), bytes_of("fingerprint"), 1700000000};
    if (auto stored = await(store.set_sync_key(key_id, key)); !stored) {
        return stored;
    }
    const std::string collection = "regular";
    wa::HashState version;
    version.version = 1;
    if (auto stored = await(store.set_version(collection, version)); !stored) {
        return stored;
    }
    // The identity is set on the loaded record in memory and marked as changed. It is not saved
    // here, so the store lacks the phone number until flush_persisted() runs, and Connected may
    // reach the handler before that.
    device->phone_number = phone_number;
    device->lid = lid;
    device->account = bytes_of("signed-device-identity");
    {
        const std::lock_guard lock(mutex_);
        device_ = std::move(device);
        device_changed_ = true;
    }
    deliver(wa::Connected{});
    return {};
}

// The session, and for a group the sender key, are in the store before the event goes out, because
// each await() returns after its write. A handler that looks at the store therefore finds them.
// Errors from these writes are ignored and the message is delivered anyway.
void FakeWhatsAppClient::receive(wa::ChatMessage message) {
    wa::Store& store = *parts_.store;
    const std::string address = wa::to_string(message.sender);
    const wa::Bytes session = bytes_of("session-of-" + address);
    (void)await(store.put_session(address, session));
    if (message.chat.server == wa::kGroupServer) {
        // Sender keys are kept per group and sender, under "{chat}::{sender}", so one person has
        // separate entries in two groups.
        const std::string name = wa::to_string(message.chat) + "::" + address;
        const wa::Bytes sender_key = bytes_of("sender-key");
        (void)await(store.put_sender_key(name, sender_key));
    }
    deliver(std::move(message));
}

void FakeWhatsAppClient::receive_text(const std::string& chat, const std::string& sender,
                                      const std::string& text, bool from_me,
                                      const std::string& push_name) {
    wa::ChatMessage message;
    message.content.conversation = text;
    message.chat = must_parse(chat);
    message.sender = must_parse(sender);
    message.from_me = from_me;
    // Incoming messages draw from the same counter as generate_message_id(), so their ids do not
    // collide with ids generated for sends on this client.
    message.id = generate_message_id();
    message.push_name = push_name;
    receive(std::move(message));
}

void FakeWhatsAppClient::drop_connection() {
    deliver(wa::Disconnected{});
}

void FakeWhatsAppClient::reconnect() {
    deliver(wa::Connected{});
}

// Plays a logout that comes from the other side. The session is gone before the event is
// delivered, and logouts() does not count it.
void FakeWhatsAppClient::log_out() {
    forget_session();
    deliver(wa::LoggedOut{});
}

void FakeWhatsAppClient::give_up(std::string error) {
    deliver(wa::SidecarFailed{std::move(error)});
}

void FakeWhatsAppClient::forget_session() {
    {
        const std::lock_guard lock(mutex_);
        device_.reset();
        // Clearing the mark keeps a later flush_persisted() from treating the forgotten device as
        // something to save.
        device_changed_ = false;
    }
    (void)await(parts_.store->clear());
}

std::size_t FakeWhatsAppClient::logouts() const {
    const std::lock_guard lock(mutex_);
    return logouts_;
}

// The failure applies to every send from here on. Failed attempts are still recorded in sends().
void FakeWhatsAppClient::fail_sends(std::string error) {
    const std::lock_guard lock(mutex_);
    send_failure_ = std::move(error);
}

void FakeWhatsAppClient::echo_sends(bool echo) {
    const std::lock_guard lock(mutex_);
    echo_sends_ = echo;
}

std::vector<WhatsAppSend> FakeWhatsAppClient::sends() const {
    const std::lock_guard lock(mutex_);
    return sends_;
}

bool FakeWhatsAppClient::wait_for_sends(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count covers all sends since the client was built, not those since this call. With two
    // already recorded, waiting for one more means passing 3. Sends that arrived before the call
    // count at once.
    return changed_.wait_for(lock, timeout, [&] { return sends_.size() >= count; });
}

bool FakeWhatsAppClient::running() const {
    const std::lock_guard lock(mutex_);
    return running_ && !aborted_;
}

bool FakeWhatsAppClient::aborted() const {
    const std::lock_guard lock(mutex_);
    return aborted_;
}

// A device record alone is not enough; it is the phone number, set by pair() or loaded with the
// record, that makes the client paired.
bool FakeWhatsAppClient::paired() const {
    const std::lock_guard lock(mutex_);
    return device_ && device_->phone_number.has_value();
}

// A client built from a stored, paired device connects at once. Without a phone number no event is
// sent here, and Connected comes later from pair().
Result<std::shared_ptr<wa::RunHandle>> FakeWhatsAppClient::run() {
    bool restored = false;
    {
        const std::lock_guard lock(mutex_);
        running_ = true;
        restored = device_ && device_->phone_number.has_value();
    }
    if (restored) {
        deliver(wa::Connected{});
    }
    // The handle holds a weak pointer, so keeping it does not keep the client alive, and abort()
    // after the client is gone does nothing.
    std::weak_ptr<FakeWhatsAppClient> self = weak_from_this();
    return std::make_shared<FakeRunHandle>([self] {
        if (auto client = self.lock()) {
            const std::lock_guard lock(client->mutex_);
            client->aborted_ = true;
        }
    });
}

// The device is copied and its mark cleared under the lock, then saved without it, as a mutex must
// not stay locked while a coroutine is suspended. A pair() during the save sets the mark again, so
// its change is left for the next flush.
asio::awaitable<wa::StoreResult<>> FakeWhatsAppClient::flush_persisted() {
    std::optional<wa::DeviceRecord> changed;
    {
        const std::lock_guard lock(mutex_);
        if (device_changed_) {
            changed = device_;
            device_changed_ = false;
        }
    }
    // With nothing changed since the last flush, this succeeds without touching the store.
    if (!changed) {
        co_return wa::StoreResult<>{};
    }
    auto saved = co_await parts_.store->save(*changed);
    if (!saved) {
        const std::lock_guard lock(mutex_);
        // Setting the mark again makes the next flush retry, with the device as it is by then.
        device_changed_ = true;
    }
    co_return saved;
}

wa::DeviceSnapshot FakeWhatsAppClient::device_snapshot() const {
    const std::lock_guard lock(mutex_);
    if (!device_) {
        return {};
    }
    return {device_->phone_number, device_->lid};
}

std::string FakeWhatsAppClient::generate_message_id() {
    const std::lock_guard lock(mutex_);
    return "3EB0" + std::to_string(++next_message_);
}

// The send is recorded first, whatever its outcome, so wait_for_sends() also wakes for one that
// fails.
asio::awaitable<Status> FakeWhatsAppClient::send_text(wa::Jid to, std::string message_id,
                                                      std::string text) {
    std::optional<std::string> failure;
    bool echo = false;
    std::optional<wa::Jid> own;
    {
        const std::lock_guard lock(mutex_);
        sends_.push_back({to, message_id, text});
        failure = send_failure_;
        // A failing send is never echoed, even with echoing turned on.
        echo = echo_sends_ && !failure;
        if (device_) {
            own = device_->phone_number;
        }
    }
    changed_.notify_all();
    if (failure) {
        co_return fail(*failure);
    }
    if (echo) {
        wa::ChatMessage message;
        message.content.conversation = text;
        message.chat = to;
        // The echo carries the id of the send, so a handler can match the two. Before pairing
        // there is no own number, and the recipient stands in as the sender.
        message.sender = own.value_or(to);
        message.from_me = true;
        message.id = message_id;
        deliver(std::move(message));
    }
    co_return Status{};
}

// The client's own logout, which logouts() counts even when clearing the store fails. In that case
// the device is already dropped here, but the error is returned and LoggedOut is not delivered.
asio::awaitable<Status> FakeWhatsAppClient::logout() {
    {
        const std::lock_guard lock(mutex_);
        ++logouts_;
        device_.reset();
        device_changed_ = false;
    }
    // Uses co_await where forget_session() uses await(), since blocking inside a coroutine could
    // stall the executor that has to run the store's work.
    auto cleared = co_await parts_.store->clear();
    if (!cleared) {
        co_return fail("WhatsApp session store error: " + wa::describe(cleared.error()));
    }
    deliver(wa::LoggedOut{});
    co_return Status{};
}

asio::awaitable<Result<std::shared_ptr<wa::Client>>>
FakeWhatsAppLibrary::build(wa::ClientParts parts) {
    std::optional<std::string> failure;
    {
        const std::lock_guard lock(mutex_);
        failure = build_failure_;
    }
    if (failure) {
        co_return fail(*failure);
    }
    // The record must be loaded before `parts` is moved into the client on the next line. No
    // record gives an unpaired client.
    auto device = co_await parts.store->load();
    auto client = std::make_shared<FakeWhatsAppClient>(std::move(parts), std::move(device));
    {
        // The client is listed once it is fully built, so a waiting test never gets a half-made
        // one.
        const std::lock_guard lock(mutex_);
        clients_.push_back(client);
    }
    changed_.notify_all();
    co_return client;
}

// `built_before` is the value of built() taken before the action that should build a client. With
// one client already built, pass 1: the wait ends when there are two, and clients_[1], the new
// one, is returned. The list only grows, so the index stays valid. A timeout gives null.
std::shared_ptr<FakeWhatsAppClient>
FakeWhatsAppLibrary::wait_for_client(std::size_t built_before,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return clients_.size() > built_before; })) {
        return nullptr;
    }
    return clients_[built_before];
}

std::size_t FakeWhatsAppLibrary::built() const {
    const std::lock_guard lock(mutex_);
    return clients_.size();
}

// Every later build fails with this error and adds no client, so built() stays the same; clients
// built earlier are not affected.
void FakeWhatsAppLibrary::fail_builds(std::string error) {
    const std::lock_guard lock(mutex_);
    build_failure_ = std::move(error);
}

} // namespace tarn::testing
