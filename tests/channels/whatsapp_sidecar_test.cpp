// The WhatsApp linked-device client as the Node sidecar with the real library: credentials and
// Signal keys kept in the channel's session store on a real database file, an unreachable
// endpoint, a Signal exchange across a restart, every credential and app-state deletion through
// the store, a scripted socket's QR code, messages, sends and logout, a stranger's flood around the
// own chat while the inbound queue is full, a crashed sidecar, a sidecar whose input closes, and a
// missing or old Node.js.
#include "platform/whatsapp/sidecar_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "channels/database.hpp"
#include "channels/inbound_queue.hpp"
#include "channels/whatsapp/event_handler.hpp"
#include "channels/whatsapp_backend/store.hpp"
#include "platform/install/layout.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/process/interactive_child.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"
#include "whatsapp_stored_session.hpp"

namespace tarn::channels::whatsapp_backend {
namespace {

namespace wa = platform::whatsapp;
using namespace std::chrono_literals;
using Backend = std::shared_ptr<AppDbBackedMemoryBackend>;

// The scripts that take the real sidecar's place run straight from the source tree. Most get
// kSidecarDir as their first argument.
const std::filesystem::path kScripts =
    std::filesystem::path(TARN_SOURCE_DIR) / "tests/channels/whatsapp_sidecar";
const std::string kSidecarDir = wa::sidecar_script().parent_path().string();

// Every event the client reported, in arrival order. Its handlers share the record, so one the
// client still runs after its run was aborted never writes into a recorder that has gone.
class Events {
public:
    wa::EventHandler handler() {
        return [record = record_](wa::Event event,
                                  std::shared_ptr<wa::Client>) -> boost::asio::awaitable<void> {
            {
                // The lock ends before the waiters are notified, so a woken one does not run
                // straight into a held mutex.
                const std::lock_guard lock(record->mutex);
                record->events.push_back(std::move(event));
            }
            record->changed.notify_all();
            co_return;
        };
    }

    // The first event of type T that `matches`, waiting for it up to `limit`.
    template <class T>
    std::optional<T> wait_for(std::function<bool(const T&)> matches = nullptr,
                              std::chrono::seconds limit = 30s) {
        // Every wake-up scans the record from its start, so an event that came before the call
        // counts too, and asking twice for the same thing gives the same event. The result is a
        // copy, because the vector may move its elements as soon as the lock is released. At the
        // time limit it is empty.
        std::unique_lock lock(record_->mutex);
        std::optional<T> found;
        record_->changed.wait_for(lock, limit, [&] {
            for (const auto& event : record_->events) {
                if (const auto* typed = std::get_if<T>(&event);
                    typed && (!matches || matches(*typed))) {
                    found = *typed;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Counts what has arrived by now and does not wait. A test that needs a settled number first
    // waits for a later event or sleeps.
    template <class T> std::size_t count() {
        const std::lock_guard lock(record_->mutex);
        return std::ranges::count_if(record_->events,
                                     [](const auto& e) { return std::holds_alternative<T>(e); });
    }

private:
    struct Record {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<wa::Event> events;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// A loopback port nothing listens on.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one, and getsockname
    // then tells which. The socket is closed without ever listening, so a connection to that port
    // is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The pids of this process's children whose command line mentions `word`.
std::vector<pid_t> children_running(const std::string& word) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the all-digit names under /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string pid, command, state;
        pid_t parent = 0;
        // The first four fields of stat are pid, command, state and parent pid. A process that
        // ends between the listing and this read makes the extraction fail and is passed over.
        if (!(stat >> pid >> command >> state >> parent) || parent != ::getpid()) {
            continue;
        }
        // Read through the stream, which fails quietly when the process ends meanwhile; its
        // arguments are separated by NULs and hold no line end.
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string text;
        // State Z is a process that has ended and only waits to be reaped. It does not count as
        // running, or the waits for an empty list could depend on when the parent reaps it.
        if (std::getline(cmdline, text) && text.find(word) != std::string::npos && state != "Z") {
            found.push_back(std::stoi(pid));
        }
    }
    return found;
}

// Around a handler: how many of its calls for chat messages run at once, at most, and the ids of
// the messages whose call has begun.
class MessageCalls {
public:
    // The returned handler holds the shared state and its own copy of the inner handler, so it can
    // outlive this object.
    wa::EventHandler around(wa::EventHandler inner) {
        return [state = state_, inner = std::move(inner)](wa::Event event,
                                                          std::shared_ptr<wa::Client> client) {
            return counted(state, inner, std::move(event), std::move(client));
        };
    }

    // Waits for the start of the message's call, not its end, so a call that is stuck waiting for
    // room in a queue satisfies it too.
    bool begun(const std::string& id, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit,
                                        [&] { return std::ranges::count(state_->begun, id) > 0; });
    }

    // The highest number so far, never lowered again: 1 means that no two message calls have
    // overlapped up to now.
    std::size_t most_at_once() {
        const std::lock_guard lock(state_->mutex);
        return state_->most;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t running = 0;
        std::size_t most = 0;
        std::vector<std::string> begun;
    };

    // A static function that takes its arguments by value, so the coroutine's frame owns them
    // across each suspension. A coroutine written as a lambda would reach its captures through the
    // lambda object, which may be gone by the time it resumes.
    static boost::asio::awaitable<void> counted(std::shared_ptr<State> state,
                                                wa::EventHandler inner, wa::Event event,
                                                std::shared_ptr<wa::Client> client) {
        const auto* message = std::get_if<wa::ChatMessage>(&event);
        // Other events go through uncounted, so a pairing code or a connection handled at the same
        // time does not raise the maximum.
        if (!message) {
            co_await inner(std::move(event), std::move(client));
            co_return;
        }
        {
            // The block ends the lock before the co_await below. The inner call may wait for long
            // and resume on another thread, while a mutex must be released by the thread that took
            // it.
            const std::lock_guard lock(state->mutex);
            // The call counts itself before the comparison: with none running the count becomes 1,
            // and a second call that overlaps makes it 2.
            state->most = std::max(state->most, ++state->running);
            // The pointer leads into the event, so the id is copied out before the event is moved
            // on to the inner handler.
            state->begun.push_back(message->id);
        }
        state->changed.notify_all();
        co_await inner(std::move(event), std::move(client));
        const std::lock_guard lock(state->mutex);
        --state->running;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class WhatsAppSidecarTest : public testing::SecretServiceTest {
protected:
    WhatsAppSidecarTest() { sync_->set_database_ready(true); }

    // Blocks the test's own thread until the task has finished on the runtime, so the steps of a
    // test stay in order.
    template <class T> T run(boost::asio::awaitable<T> task) {
        return runtime_.block_on(std::move(task));
    }

    // Each call opens the channel's session anew on the same file, so a test can tell what was
    // really written from what an open store merely remembers. A failure is recorded against the
    // test and gives nullptr.
    Backend open(const std::string& channel) {
        auto store = run(AppDbBackedMemoryBackend::open(runtime_, database_, sync_, channel));
        EXPECT_TRUE(store) << (store ? "" : wa::describe(store.error()));
        return store ? *store : nullptr;
    }

    // A default program means the real sidecar, main.js; a test names another script to run that
    // in its place.
    Result<std::shared_ptr<wa::Client>>
    build(Backend store, Events& events, wa::SidecarProgram program = {}, std::string url = {}) {
        return build(std::move(store), events.handler(), std::move(program), std::move(url));
    }

    // All clients here are put together by this overload. It only builds: the caller still has to
    // call run(). A missing script or an old Node.js already shows as an error of the build, as
    // the tests near the end check.
    Result<std::shared_ptr<wa::Client>> build(Backend store, wa::EventHandler handler,
                                              wa::SidecarProgram program, std::string url = {}) {
        auto library = wa::sidecar_client_library(runtime_, std::move(program));
        wa::ClientBuilder builder(library);
        builder.with_store(std::move(store))
            .with_transport_factory({runtime_.executor(), std::move(url)})
            .with_runtime({runtime_.executor()})
            .on_event(std::move(handler));
        return run(builder.build());
    }

    // Runs one step of the Signal peer on `store` and answers its report.
    Json peer(Backend store, const std::string& step, const Json& input = nullptr) {
        // The recorder is local to the step, so the report found below cannot be that of an
        // earlier step.
        Events events;
        wa::SidecarProgram program{kScripts / "signal_peer.js", {kSidecarDir, step}};
        // An input travels as one further argument, dumped as JSON text; a null input adds none.
        if (!input.is_null()) {
            program.arguments.push_back(input.dump());
        }
        auto client = build(std::move(store), events, std::move(program));
        EXPECT_TRUE(client) << (client ? "" : client.error());
        if (!client) {
            return nullptr;
        }
        auto running = (*client)->run();
        EXPECT_TRUE(running);
        // The script answers with a chat message whose text is JSON, so its report comes back over
        // the client's ordinary event path. The run is aborted as soon as the report is here, or
        // once the wait has run out.
        const auto report = events.wait_for<wa::ChatMessage>();
        (*running)->abort();
        EXPECT_TRUE(report) << step;
        if (!report) {
            // Null on each failed path keeps the caller going without a report; its own checks on
            // the answer then fail as well.
            return nullptr;
        }
        auto parsed = json::parse_bounded(*report->content.conversation);
        // A report with an error member fails the test but is still returned, and its text is
        // printed with the failure.
        EXPECT_TRUE(parsed && !parsed->contains("error")) << *report->content.conversation;
        return parsed ? *parsed : Json(nullptr);
    }

    // Declared first and therefore destroyed last: the folder with the database must outlast the
    // runtime that works on it.
    testing::TempDir home_;
    std::filesystem::path database_ = home_.path() / "vesk-tarn.db";
    platform::runtime::Runtime runtime_{2, 4};
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync_ =
        std::make_shared<database::write_gate::SyncRuntimeState>();
};

TEST_F(WhatsAppSidecarTest, ItsCredentialsLiveInTheStoreAndAnUnreachableEndpointIsADisconnect) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(closed_port()) + "/ws/chat";
    std::optional<wa::DeviceRecord> first;
    {
        // The store and the client of the first run end with this block, so the second half has to
        // begin from the file, as after a restart.
        auto store = open("wa-main");
        Events events;
        auto client = build(store, events, {}, url);
        ASSERT_TRUE(client) << client.error();
        auto running = (*client)->run();
        ASSERT_TRUE(running) << running.error();
        // The disconnect shows that a connection was tried and failed. The checks that follow then
        // concern a sidecar that really got as far as the network.
        ASSERT_TRUE(events.wait_for<wa::Disconnected>());
        EXPECT_EQ(events.count<wa::Connected>(), 0U);
        first = run(store->load());
        ASSERT_TRUE(first);
        // New credentials hold a key pair; their registration id can be any of 0 to 16383.
        EXPECT_NE(first->noise_key, wa::KeyPair{});
        // No phone has paired, so the keys exist while the account's number does not.
        EXPECT_FALSE(first->phone_number);
        (*running)->abort();
        // The abort returns before the process need be gone. Waiting here keeps the old sidecar
        // from sharing the session with the one started below.
        EXPECT_TRUE(testing::eventually([] { return children_running("main.js").empty(); }));
    }
    // After a restart the stored credentials are used, not new ones.
    auto store = open("wa-main");
    // Whole records are compared, here before the second run and again after its disconnect. A run
    // that made new credentials would change the noise key and fail the second comparison.
    EXPECT_EQ(run(store->load()), first);
    Events events;
    auto client = build(store, events, {}, url);
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    ASSERT_TRUE(events.wait_for<wa::Disconnected>());
    EXPECT_EQ(run(store->load()), first);
    (*running)->abort();
    EXPECT_TRUE(testing::eventually([] { return children_running("main.js").empty(); }));
}

TEST_F(WhatsAppSidecarTest, ASignalSessionKeptInTwoStoresCarriesMessagesBothWaysAcrossARestart) {
    const std::string alice = "15550000001@s.whatsapp.net";
    const std::string bob = "15550000002@s.whatsapp.net";
    const Json bundle = peer(open("wa-bob"), "bundle");
    ASSERT_TRUE(bundle.is_object());
    // The bundle offers the one-time prekey 7. It has to be in Bob's stored session now, because
    // another process will need it to open the first message.
    EXPECT_TRUE(run(open("wa-bob")->load_prekey(7)));
    const Json sealed =
        peer(open("wa-alice"), "encrypt", {{"to", bob}, {"bundle", bundle}, {"text", "hello bob"}});
    // The type pkmsg marks a message that also sets up the session for its receiver. Alice can
    // only send that kind until Bob has answered.
    ASSERT_EQ(sealed.value("type", ""), "pkmsg");

    // Each step opens its store afresh: all the sessions hold is read back from the file.
    const Json opened =
        peer(open("wa-bob"), "decrypt",
             {{"from", alice}, {"type", sealed["type"]}, {"ciphertext", sealed["ciphertext"]}});
    EXPECT_EQ(opened, Json({{"text", "hello bob"}}));
    // Opening the first message uses up the one-time prekey, so it must be gone from the file,
    // while the session with Alice now exists under her number and device 0.
    EXPECT_FALSE(run(open("wa-bob")->load_prekey(7)));
    EXPECT_TRUE(run(open("wa-bob")->get_session("15550000001.0")));

    const Json reply = peer(open("wa-bob"), "encrypt", {{"to", alice}, {"text", "hi alice"}});
    // Bob's session came out of Alice's message, so he needs no bundle from her and his reply is a
    // plain msg.
    ASSERT_EQ(reply.value("type", ""), "msg");
    const Json answered =
        peer(open("wa-alice"), "decrypt",
             {{"from", bob}, {"type", reply["type"]}, {"ciphertext", reply["ciphertext"]}});
    EXPECT_EQ(answered, Json({{"text", "hi alice"}}));
}

TEST_F(WhatsAppSidecarTest, EveryCredentialOfThePairedLibraryComesBackFromTheFile) {
    // The script fills the credentials and reports them; the next step reads them back in a
    // process of its own. Both reports have to agree.
    const Json filled = peer(open("wa-main"), "fill_creds");
    ASSERT_TRUE(filled.is_object());
    // Each step opens the store afresh from the database file; the keys may come in another order.
    const auto unordered = [](const Json& value) { return nlohmann::json::parse(value.dump()); };
    // Parsing the dump again as nlohmann::json sorts each object by key, so two reports with the
    // same contents compare equal whatever order they were written in.
    EXPECT_EQ(unordered(peer(open("wa-main"), "creds")), unordered(filled));
    // Equal reports alone would not show a field that both lack. This list demands that each one
    // is present and not null.
    for (const char* key : {"noiseKey",
                            "pairingEphemeralKeyPair",
                            "signedIdentityKey",
                            "signedPreKey",
                            "registrationId",
                            "advSecretKey",
                            "me",
                            "account",
                            "signalIdentities",
                            "myAppStateKeyId",
                            "firstUnuploadedPreKeyId",
                            "nextPreKeyId",
                            "lastAccountSyncTimestamp",
                            "platform",
                            "processedHistoryMessages",
                            "accountSyncCounter",
                            "accountSettings",
                            "registered",
                            "pairingCode",
                            "lastPropHash",
                            "routingInfo"}) {
        EXPECT_TRUE(filled.contains(key) && !filled[key].is_null()) << key;
    }
    // Fixed values from inside nested objects and a list, so a change that both reports share does
    // not go unseen either.
    EXPECT_EQ(filled["signedPreKey"]["timestampS"], 1700000003);
    EXPECT_EQ(filled["processedHistoryMessages"][0]["key"]["id"], "H1");
    EXPECT_EQ(filled["accountSettings"]["defaultDisappearingMode"]["ephemeralExpiration"], 604800);
}

TEST_F(WhatsAppSidecarTest, AppStateKeysTheLibrarySetsToNullAreDeletedFromTheStore) {
    // The first step leaves a key and version 3 behind. The store is then opened in this process,
    // so the proof does not rest on the script's own report.
    EXPECT_EQ(peer(open("wa-main"), "app_state"), Json({{"key", true}, {"version", 3}}));
    auto store = open("wa-main");
    const Bytes key_id(std::string_view("sync-key").begin(), std::string_view("sync-key").end());
    EXPECT_TRUE(run(store->get_sync_key(key_id)));
    EXPECT_EQ(run(store->get_version("regular")).version, 3U);

    // The same script with clear set writes nulls in their place and must find neither afterwards.
    EXPECT_EQ(peer(open("wa-main"), "app_state", {{"clear", true}}),
              Json({{"key", false}, {"version", 0}}));
    auto reopened = open("wa-main");
    EXPECT_FALSE(run(reopened->get_sync_key(key_id)));
    // A deleted version reads as a default HashState, so to a reader an absent one and a fresh one
    // are the same.
    EXPECT_EQ(run(reopened->get_version("regular")), wa::HashState{});
}

TEST_F(WhatsAppSidecarTest, LogoutTellsTheSidecarAndLeavesNoKeyOfTheSessionInTheFile) {
    auto store = open("wa-main");
    // A readable text that occurs nowhere else, so that it can be searched for in the raw bytes of
    // the file further down.
    const std::string session = "session record of the dead link";
    ASSERT_TRUE(run(store->put_session("15550000000.0", Bytes(session.begin(), session.end()))));
    Events events;
    auto client = build(store, events, {kScripts / "scripted_sidecar.js", {kSidecarDir}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    ASSERT_TRUE(events.wait_for<wa::Connected>());
    // The connection can be reported before the paired credentials are stored, so the test waits
    // for the number to appear in the store.
    ASSERT_TRUE(testing::eventually([&] { return run(store->load())->phone_number.has_value(); }));
    // Copied before the logout, because afterwards the store no longer holds the key that the file
    // is searched for.
    const wa::DeviceRecord paired = *run(store->load());

    const auto logged_out = run((*client)->logout());
    ASSERT_TRUE(logged_out) << logged_out.error();
    // The library's own logout closed the link: the client reports it.
    EXPECT_TRUE(events.wait_for<wa::LoggedOut>());
    EXPECT_FALSE(run(store->load()));
    EXPECT_FALSE(run(store->get_session("15550000000.0")));
    EXPECT_FALSE((*client)->device_snapshot().phone_number);
    (*running)->abort();
    EXPECT_TRUE(
        testing::eventually([] { return children_running("scripted_sidecar.js").empty(); }));

    // The row stays, empty; neither the key nor the session is anywhere in the file.
    auto connection = open_channel_database(database_);
    ASSERT_TRUE(connection);
    auto stored = read_stored_session(runtime_, *connection, "wa-main");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->state, PersistedBackendState{});
    std::string file;
    // In write-ahead mode SQLite keeps recent pages in a second file ending in -wal, so old bytes
    // could remain in either. A file that does not exist adds nothing.
    for (const char* suffix : {"", "-wal"}) {
        std::ifstream in(database_.string() + suffix, std::ios::binary);
        file.append(std::istreambuf_iterator<char>(in), {});
    }
    const auto& noise = paired.noise_key.private_key;
    // The private key is sought as raw bytes, in the form the record holds it.
    EXPECT_EQ(file.find(std::string(noise.begin(), noise.end())), std::string::npos);
    EXPECT_EQ(file.find(session), std::string::npos);

    // The same connection pairs again from a fresh QR code and new keys.
    auto fresh = open("wa-main");
    // A new recorder, since the first one already holds the pairing code of the earlier run and
    // would satisfy the wait at once.
    Events again;
    auto next = build(fresh, again, {kScripts / "scripted_sidecar.js", {kSidecarDir}});
    ASSERT_TRUE(next) << next.error();
    auto rerun = (*next)->run();
    ASSERT_TRUE(rerun);
    EXPECT_TRUE(again.wait_for<wa::PairingQrCode>());
    ASSERT_TRUE(testing::eventually([&] { return run(fresh->load()).has_value(); }));
    // A different noise key shows that the new link did not take up anything of the old one.
    EXPECT_NE(run(fresh->load())->noise_key, paired.noise_key);
    (*rerun)->abort();
}

TEST_F(WhatsAppSidecarTest, APhoneThatEndsTheLinkLeavesAnEmptySessionThatStaysEmpty) {
    auto store = open("wa-main");
    Events events;
    auto client =
        build(store, events, {kScripts / "scripted_sidecar.js", {kSidecarDir, "phone-logout"}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    ASSERT_TRUE(events.wait_for<wa::Connected>());
    ASSERT_TRUE(events.wait_for<wa::LoggedOut>());
    // The credentials the library still saves on its way out are not stored again.
    std::this_thread::sleep_for(1s);
    // The second of waiting above gives a late save time to arrive; checked at once, an empty
    // store would prove little.
    EXPECT_FALSE(run(store->load()));
    EXPECT_FALSE((*client)->device_snapshot().phone_number);
    // The one code belongs to the pairing at the start: the ended link does not begin another by
    // itself.
    EXPECT_EQ(events.count<wa::PairingQrCode>(), 1U);
    (*running)->abort();
    // Opened anew, the store answers from the file, so the session is empty there and not only in
    // the store held open.
    EXPECT_EQ(run(open("wa-main")->load()), std::nullopt);
}

TEST_F(WhatsAppSidecarTest, AScriptedSocketsQrCodeMessagesAndSendsReachTheClient) {
    auto store = open("wa-main");
    Events events;
    auto client = build(store, events, {kScripts / "scripted_sidecar.js", {kSidecarDir}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);

    const auto qr = events.wait_for<wa::PairingQrCode>();
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->code, "2@scripted,qr");
    ASSERT_TRUE(events.wait_for<wa::Connected>());
    // In this direct chat the chat and the sender are the same address. The group message A3 below
    // has the group as its chat and the member as its sender.
    const auto hello =
        events.wait_for<wa::ChatMessage>([](const wa::ChatMessage& m) { return m.id == "A1"; });
    ASSERT_TRUE(hello);
    EXPECT_EQ(wa::text_content(hello->content), "hello there");
    EXPECT_EQ(wa::to_string(hello->chat), "15550000000@s.whatsapp.net");
    EXPECT_EQ(wa::to_string(hello->sender), "15550000000@s.whatsapp.net");
    EXPECT_EQ(hello->push_name, "Ann");
    EXPECT_FALSE(hello->from_me);
    const auto wrapped =
        events.wait_for<wa::ChatMessage>([](const wa::ChatMessage& m) { return m.id == "A3"; });
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wa::text_content(wrapped->content), "wrapped words");
    EXPECT_EQ(wa::to_string(wrapped->chat), "120363041234567890@g.us");
    EXPECT_EQ(wa::to_string(wrapped->sender), "15550000001@s.whatsapp.net");
    // The captioned photo carries no text and never arrives.
    EXPECT_FALSE(events.wait_for<wa::ChatMessage>(
        [](const wa::ChatMessage& m) { return m.id == "A2"; }, 1s));

    // The account's own addresses came with the credentials and are in the store.
    ASSERT_TRUE(
        testing::eventually([&] { return (*client)->device_snapshot().phone_number.has_value(); }));
    // The account's own addresses keep their device, 5 here. Code that compares them with a chat
    // has to leave it out.
    EXPECT_EQ(wa::to_string(*(*client)->device_snapshot().phone_number),
              "15551234567:5@s.whatsapp.net");
    EXPECT_EQ(wa::to_string(*(*client)->device_snapshot().lid), "98765432101234:5@lid");
    EXPECT_EQ(wa::to_string(*run(store->load())->phone_number), "15551234567:5@s.whatsapp.net");

    // The id is made before the send and handed to it, so the caller knows it before an echo can
    // arrive. Its 22 characters are 3EB0 and 18 more.
    const std::string id = (*client)->generate_message_id();
    EXPECT_EQ(id.size(), 22U);
    EXPECT_TRUE(id.starts_with("3EB0"));
    const auto sent =
        run((*client)->send_text(*wa::parse_jid("15550000000@s.whatsapp.net"), id, "an answer"));
    EXPECT_TRUE(sent) << (sent ? "" : sent.error());
    // The account's own send comes back as an ordinary chat message with from_me set and the same
    // id, which is what an echo filter can go by.
    const auto echo =
        events.wait_for<wa::ChatMessage>([&](const wa::ChatMessage& m) { return m.id == id; });
    ASSERT_TRUE(echo);
    EXPECT_TRUE(echo->from_me);
    EXPECT_EQ(wa::text_content(echo->content), "an answer");
    (*running)->abort();
}

TEST_F(WhatsAppSidecarTest, ACrashedSidecarIsStartedAgainOnTheSameStoreAndAnAbortEndsIt) {
    auto store = open("wa-main");
    Events events;
    auto client = build(store, events, {kScripts / "scripted_sidecar.js", {kSidecarDir}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    ASSERT_TRUE(events.wait_for<wa::Connected>());
    const auto device = run(store->load());
    ASSERT_TRUE(device);

    const auto sidecars = children_running("scripted_sidecar.js");
    // Exactly one must be running, since its pid is the one killed next and is later compared with
    // its successor's.
    ASSERT_EQ(sidecars.size(), 1U);
    ::kill(sidecars[0], SIGKILL);
    ASSERT_TRUE(events.wait_for<wa::Disconnected>());
    // The recorder keeps the events of both processes, so the second connection shows as a count
    // of 2. Waiting for a Connected event would be met by the first one at once.
    ASSERT_TRUE(testing::eventually([&] { return events.count<wa::Connected>() == 2; }, 20s));
    // The scripted sidecar gives a code at each start, so two starts make two.
    EXPECT_EQ(events.count<wa::PairingQrCode>(), 2U);
    const auto again = children_running("scripted_sidecar.js");
    ASSERT_EQ(again.size(), 1U);
    EXPECT_NE(again[0], sidecars[0]);
    // The same registration id after the crash shows that the new process took up the stored
    // credentials and did not make its own.
    EXPECT_EQ(run(store->load())->registration_id, device->registration_id);
    const auto sent = run((*client)->send_text(*wa::parse_jid("15550000000@s.whatsapp.net"),
                                               (*client)->generate_message_id(), "still here"));
    EXPECT_TRUE(sent) << (sent ? "" : sent.error());

    (*running)->abort();
    EXPECT_TRUE(
        testing::eventually([] { return children_running("scripted_sidecar.js").empty(); }));
    // An abort also has to end the restarting. The pause gives a delayed start time to show before
    // the list is checked again.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(children_running("scripted_sidecar.js").empty());
}

TEST_F(WhatsAppSidecarTest, ASidecarThatCannotLoadItsLibraryIsNotStartedForeverAndSaysWhy) {
    // The sidecar's own scripts without its modules, as a broken install leaves them.
    testing::TempDir broken("tarn-broken-sidecar");
    // Only the scripts directly in the folder are copied. The folder with the modules stays
    // behind, so the first import of the library fails.
    for (const auto& entry : std::filesystem::directory_iterator(kSidecarDir)) {
        if (entry.path().extension() == ".js") {
            std::filesystem::copy_file(entry.path(), broken.path() / entry.path().filename());
        }
    }
    const auto starts = broken.path() / "starts";
    Events events;
    // The script is given a file in which each start leaves one line, and the path of the main.js
    // to run.
    auto client = build(
        open("wa-main"), events,
        {kScripts / "counted_start.js", {starts.string(), (broken.path() / "main.js").string()}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    const auto failed = events.wait_for<wa::SidecarFailed>(nullptr, 30s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, "The WhatsApp sidecar stopped: Error: Cannot find module "
                             "'@whiskeysockets/baileys'");
    // Counts line ends, one for each start, and reads the file anew on every call.
    const auto started = [&] {
        std::ifstream file(starts);
        return std::count(std::istreambuf_iterator<char>(file), {}, '\n');
    };
    EXPECT_EQ(started(), 3);
    // The failure is reported after the third start. Three more seconds without a fourth show that
    // the client has given up and is not just pausing between tries.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(started(), 3) << "no start after giving up";
    EXPECT_EQ(events.count<wa::PairingQrCode>(), 0U);
    (*running)->abort();
}

TEST_F(WhatsAppSidecarTest, ASilentSidecarEndsTheWaitForAQrCodeWithAClearError) {
    Events events;
    wa::SidecarProgram program{kScripts / "stand_in_sockets.js", {kSidecarDir, "silent"}};
    // Shortens the wait for the first code so the test ends soon; the same 2 appears in the
    // message below.
    program.first_qr_limit = 2s;
    auto client = build(open("wa-main"), events, std::move(program));
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    const auto failed = events.wait_for<wa::SidecarFailed>(nullptr, 20s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, "WhatsApp sent no QR code within 2 seconds. Check the internet "
                             "connection and try again.");
    (*running)->abort();
}

TEST_F(WhatsAppSidecarTest, AFloodOfQrCodesReachesTheClientAsTheLatestFew) {
    Events events;
    auto client = build(open("wa-main"), events,
                        {kScripts / "stand_in_sockets.js", {kSidecarDir, "qr-flood"}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    // The last code of the burst must arrive even though most before it are dropped. Keeping only
    // the first ones would leave the user with an outdated code.
    ASSERT_TRUE(events.wait_for<wa::PairingQrCode>(
        [](const wa::PairingQrCode& qr) { return qr.code == "2@final,qr"; }, 20s));
    // Leaves time for codes still on their way, so the count below covers the whole burst.
    std::this_thread::sleep_for(1500ms);
    // The first at once, then the latest once the burst is over: never each of the 2,000.
    EXPECT_LE(events.count<wa::PairingQrCode>(), 3U);
    EXPECT_EQ(events.count<wa::SidecarFailed>(), 0U);
    (*running)->abort();
}

// What this process writes to its standard error (where the log goes) while it lives.
class CapturedErrors {
public:
    // Keeps a duplicate of the old standard error, as the only way back to it once descriptor 2
    // points at the file.
    CapturedErrors() : saved_(::dup(STDERR_FILENO)) {
        // O_CLOEXEC applies to this descriptor alone. The copy that dup2 makes on descriptor 2
        // does not inherit it, so a child started meanwhile can still write to the file.
        const int file = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    // The body runs before the members are destroyed, so standard error is back in place before
    // the folder is removed.
    ~CapturedErrors() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // Reads the file from its start each time, so it can be called again while more is being
    // written.
    std::string text() const { return testing::read_file(file_); }

private:
    // Must stay above file_, whose initial value is built from this folder's path.
    testing::TempDir folder_{"tarn-stderr"};
    std::filesystem::path file_ = folder_.path() / "stderr";
    int saved_;
};

// Nothing takes from the inbound queue while a stranger's texts flood in around the own chat's:
// the client reads no further than the queue holds, one message at a time, none of the stranger's
// reaches the queue, and the own texts come out in the order they were written.
TEST_F(WhatsAppSidecarTest, AStrangersFloodWaitsInThePipeAndTheOwnChatKeepsItsOrder) {
    auto store = open("wa-main");
    // Nothing receives from this queue until the loop below, so the handler is the only one to
    // touch it while it fills.
    auto inbound = std::make_shared<InboundQueue>(runtime_.executor());
    whatsapp::EventContext context{[](std::string_view, const Json&) {}, "wa-main", "Phone",
                                   std::make_shared<whatsapp::AdapterSlots>(), inbound};
    MessageCalls calls;
    auto client = build(store, calls.around(whatsapp::event_handler(std::move(context))),
                        {kScripts / "stand_in_sockets.js", {kSidecarDir, "stranger-flood"}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);

    // The own texts fill the queue; the next one waits for room, and the client with it.
    const std::size_t own_texts = 150;
    // With a capacity of N, the call for own text N + 1 can only have begun after the N before it
    // went into the queue. That call now waits for room, and the flood behind it is held up.
    ASSERT_TRUE(calls.begun(fmt::format("O{}", InboundQueue::kCapacity + 1)));
    EXPECT_EQ(calls.most_at_once(), 1U);

    std::vector<std::string> prompts;
    // Each receive makes room for one more, which lets the waiting call go on. In this way more
    // texts than the queue can hold pass through it.
    for (std::size_t index = 0; index < own_texts; ++index) {
        auto message = run(inbound->receive());
        ASSERT_TRUE(message);
        // A stranger's text in the queue would show here by its chat id, or by the flag on the
        // line below.
        EXPECT_EQ(message->chat_id, "wa:15551234567@s.whatsapp.net");
        EXPECT_TRUE(message->is_self_chat);
        prompts.push_back(message->prompt);
    }
    std::vector<std::string> written;
    for (std::size_t own = 1; own <= own_texts; ++own) {
        written.push_back(fmt::format("own {}", own));
    }
    // Compared as whole sequences, so a lost, doubled or displaced text fails, not only a wrong
    // one.
    EXPECT_EQ(prompts, written);
    EXPECT_EQ(calls.most_at_once(), 1U);
    (*running)->abort();
    EXPECT_TRUE(
        testing::eventually([] { return children_running("stand_in_sockets.js").empty(); }));
}

TEST_F(WhatsAppSidecarTest, ACredentialsSaveTheBackendRefusesIsLoggedByBothSides) {
    Events events;
    auto client =
        build(open("wa-main"), events, {kScripts / "stand_in_sockets.js", {kSidecarDir, "silent"}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    const CapturedErrors log;
    // A device logged out refuses every later save: the sidecar's fresh credentials of its next
    // session among them.
    ASSERT_TRUE(run((*client)->logout()));
    // Two separate lines must appear: the sidecar's own complaint, passed on to the log with its
    // prefix, and the one this process writes. Either one alone would not do.
    const auto logged = [&] {
        const std::string text = log.text();
        return text.find("[whatsapp] sidecar: its credentials were not saved: the device was "
                         "logged out") != std::string::npos &&
               text.find("the backend did not save the credentials: the device was logged "
                         "out") != std::string::npos;
    };
    // The refused save happens in the sidecar some time after the logout has returned, so the log
    // is polled until both lines are there.
    EXPECT_TRUE(testing::eventually(logged)) << log.text();
    (*running)->abort();
}

TEST_F(WhatsAppSidecarTest, WhatASidecarFloodsItsStreamsWithReachesTheLogWithinItsBudget) {
    Events events;
    // Set up before the client is built, so it catches the log from the sidecar's first line on
    // and outlives the client.
    const CapturedErrors log;
    auto client = build(open("wa-main"), events,
                        {kScripts / "stand_in_sockets.js", {kSidecarDir, "garbage"}});
    ASSERT_TRUE(client) << client.error();
    auto running = (*client)->run();
    ASSERT_TRUE(running);
    // This code is sent after the garbage, so its arrival shows that the client read through all
    // of it and still understands what follows.
    ASSERT_TRUE(events.wait_for<wa::PairingQrCode>(
        [](const wa::PairingQrCode& qr) { return qr.code == "2@after,garbage"; }, 30s));
    (*running)->abort();
    const std::string text = log.text();
    std::size_t lines = 0;
    // Each search starts one past the previous hit, so every occurrence of the prefix is counted
    // once.
    for (std::size_t at = text.find("[whatsapp] sidecar: "); at != std::string::npos;
         at = text.find("[whatsapp] sidecar: ", at + 1)) {
        ++lines;
    }
    // 10,000 lines of 208 bytes came; a minute's budget of them reached the log.
    EXPECT_GE(lines, 1U);
    // About 2 MB came in, 10,000 times 208 bytes, and at most 30 lines and less than 65,536 bytes
    // may come out. The lower bound above keeps a log that drops everything from passing.
    EXPECT_LE(lines, 30U) << text.substr(0, 4000);
    EXPECT_LT(text.size(), 64U << 10);
}

TEST_F(WhatsAppSidecarTest, WithoutNodeJs20TheBuildSaysWhatIsNeeded) {
    testing::TempDir bin;
    const auto old_node = bin.path() / "old" / "node";
    std::filesystem::create_directories(old_node.parent_path());
    // A shell script named node that prints an old version is enough, since the build only gets to
    // ask for the version here.
    std::ofstream(old_node) << "#!/bin/sh\necho v18.19.0\n";
    // Without the execute permission it could not be started, and the case would turn into the one
    // for a missing node.
    std::filesystem::permissions(old_node, std::filesystem::perms::owner_all);
    // The second folder is never created, so no node is found there. Its expected text stops at
    // the parenthesis because the reason that follows comes from the system, and only the start is
    // compared.
    const std::vector<std::pair<std::string, std::string>> cases{
        {(bin.path() / "old").string(), "WhatsApp needs Node.js 20 or newer: found v18.19.0"},
        {(bin.path() / "none").string(),
         "WhatsApp needs Node.js 20 or newer: node could not be started ("},
    };
    for (const auto& [path, expected] : cases) {
        // Replaces PATH as a whole, so a node installed on the machine cannot be found and hide
        // the error.
        testing::ScopedEnv env{{"PATH", path}};
        Events events;
        auto client = build(open("wa-main"), events);
        ASSERT_FALSE(client);
        EXPECT_TRUE(client.error().starts_with(expected)) << client.error();
    }
}

TEST_F(WhatsAppSidecarTest, AMissingSidecarIsAnErrorNamingItsFile) {
    testing::TempDir install("tarn-no-sidecar");
    // Nothing creates this path, so the build has to notice the gap itself and name the file it
    // looked for.
    const auto script = install.path() / "lib" / "vesk-tarn" / "whatsapp-sidecar" / "main.js";
    Events events;
    auto client = build(open("wa-main"), events, {script, {}});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "The WhatsApp sidecar is missing: " + script.string() +
                                  " was not found. Reinstall Vesk Tarn.");
    // The default script is expected in the library area of the install, in the same folder name
    // that the invented path above uses.
    EXPECT_EQ(wa::sidecar_script(),
              platform::install::area_dir(platform::install::Area::Libraries) / "whatsapp-sidecar" /
                  "main.js");
}

// The app's end closes the sidecar's input, whatever way it ends: the sidecar then ends itself.
TEST(WhatsAppSidecar, EndsWhenItsInputCloses) {
    // The real sidecar's command is started directly, without a client that could end the process
    // in some other way.
    auto command = wa::sidecar_command({});
    ASSERT_TRUE(command) << command.error();
    auto child = platform::process::spawn_interactive(*command);
    ASSERT_TRUE(child) << child.error();
    ::close(child->input);
    int status = -1;
    // WNOHANG makes each try return at once, so a sidecar that hangs fails the test and does not
    // block it. The successful call also reaps the child.
    EXPECT_TRUE(
        testing::eventually([&] { return ::waitpid(child->pid, &status, WNOHANG) == child->pid; }));
    // A death by signal is no normal exit and fails, and so does the initial -1 when the child
    // never ended.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(child->output);
    ::close(child->error);
}

TEST(WhatsAppNodeVersion, ReadsTheMajorOfWhatNodePrints) {
    EXPECT_EQ(wa::node_major_version("v20.20.2\n"), 20);
    EXPECT_EQ(wa::node_major_version("v18.19.0"), 18);
    EXPECT_EQ(wa::node_major_version("v22"), 22);
    // The number must follow a v and run up to a dot or the end. So 20.1.0 lacks its v, vx.1 has
    // no number, and v20x.1 has a letter after it; none of them is read as 20.
    for (const char* bad : {"", "20.1.0", "vx.1", "v20x.1", "node"}) {
        EXPECT_EQ(wa::node_major_version(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace tarn::channels::whatsapp_backend
