/*
 * Acts on the frames a relay connection receives and keeps at most one live secure session per
 * phone in the state's locked inner data. handle_socket_payload decodes a frame and dispatches its
 * envelopes in order: a hello creates a session or parks a handshake beside the live one, and a
 * box is matched to its phone's session, then opened, buffered or dropped by sequence number.
 * Sessions change only while the caller's generation is still the current one. The log budget and
 * plain errors take the inner lock themselves, so they are called after it is released.
 */
#include "remote/relay/secure.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "remote/relay/crypto.hpp"
#include "remote/relay/settings.hpp"
#include "remote/relay/trusted_phones.hpp"

namespace tarn::remote::relay {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSessionRequired = "secure_session_required";

// Keeps the key in a log entry, with null, when there is no value.
Json text_or_null(const std::optional<std::string>& request_id) {
    return request_id ? Json(*request_id) : Json(nullptr);
}

// A missing source, or one with any role but "mobile", gives no phone.
std::optional<std::string> phone_of(const RemoteEnvelope& envelope) {
    if (envelope.source && envelope.source->role == kMobileRole) {
        return envelope.source->device_id;
    }
    return std::nullopt;
}

// Counts a refused phone message when `refused`; the number of entries left out since the last
// one when an entry may be written now, none when the period's budget is spent.
std::optional<std::uint64_t> take_frame_log(RemoteRelayNativeState& state, bool refused,
                                            std::uint64_t& refused_count) {
    // Takes the inner lock, so no caller may hold it already.
    auto inner = state.lock_inner();
    // Counted before the budget is looked at, so refusals that get no log entry still show up in
    // the next refusedCount.
    if (refused) {
        ++inner->refused_frames;
    }
    refused_count = inner->refused_frames;
    const auto now = Clock::now();
    // The window restarts with the first call after the period, not on a timer. With a burst of 2,
    // calls one and two may write, calls three to five are skipped, and the first call of the next
    // window returns 3.
    if (now - inner->frame_log_window >= state.timings().frame_log_period) {
        inner->frame_log_window = now;
        inner->frame_log_used = 0;
    }
    if (inner->frame_log_used >= state.timings().frame_log_burst) {
        ++inner->frame_log_skipped;
        return std::nullopt;
    }
    ++inner->frame_log_used;
    // Reading and zeroing in one step reports each skipped entry once.
    return std::exchange(inner->frame_log_skipped, 0);
}

enum class Level { Info, Warn };

// An entry the relay or a phone can cause at will, within the frame log budget.
void log_within_budget(RemoteRelayNativeState& state, Level level, std::string_view event,
                       std::string_view message, Json context) {
    std::uint64_t refused_count = 0;
    // Passing false leaves the refusal count alone, yet these entries draw on the same budget as
    // refusals.
    const auto omitted = take_frame_log(state, false, refused_count);
    if (!omitted) {
        return;
    }
    if (*omitted > 0) {
        context["omittedEntries"] = *omitted;
    }
    if (level == Level::Warn) {
        state.log_warn(event, message, context);
    } else {
        state.log_info(event, message, context);
    }
}

void log_pong(RemoteRelayNativeState& state, const RemoteEnvelope& pong, std::uint64_t generation) {
    Json round_trip = nullptr;
    const Json& payload = pong.payload;
    // The order matters: the payload must be an object before it is searched, and a negative
    // number is turned away because it would become a huge unsigned one. Anything unusable leaves
    // the round trip null.
    if (payload.is_object() && payload.contains("t") && payload["t"].is_number_integer() &&
        (payload["t"].is_number_unsigned() || payload["t"].get<std::int64_t>() >= 0)) {
        const auto sent = payload["t"].get<std::uint64_t>();
        const std::uint64_t now = now_millis();
        // The wall clock may have been set back since the ping. Sent 1000 and now 1250 gives 250;
        // sent 1300 and now 1250 gives 0 instead of wrapping.
        round_trip = sent > now ? 0 : now - sent;
    }
    log_within_budget(state, Level::Info, "relay_pong_received",
                      "Native desktop relay pong received.",
                      Json{{"roundTripMs", round_trip}, {"generation", generation}});
}

void handle_relay_error(RemoteRelayNativeState& state, const RemoteEnvelope& error,
                        std::uint64_t generation) {
    std::string message = "Desktop relay returned an error.";
    if (error.payload.is_object() && error.payload.contains("message") &&
        error.payload["message"].is_string()) {
        message = error.payload["message"].get<std::string>();
    }
    log_within_budget(state, Level::Warn, "relay_error_received",
                      "Native desktop relay returned an error.",
                      Json{{"requestId", text_or_null(error.request_id)},
                           {"relayMessage", message},
                           {"generation", generation}});
    // The budget limits only the log entry; the error is stored every time. The move comes last
    // because the entry above copies the message.
    state.set_error(generation, std::move(message));
}

// What the log names of a refused message; an envelope that did not read has none of it.
struct PhoneMessage {
    std::optional<std::string> type;
    std::optional<std::string> request_id;
    std::optional<std::string> phone;
};

// A hello or box that could not be served ends at most that phone's session, never the link.
void refuse(RemoteRelayNativeState& state, const PhoneMessage& message, const std::string& error,
            std::uint64_t generation) {
    std::uint64_t refused_count = 0;
    // The budget slot is taken here, which is why the entry below goes straight to log_warn and
    // not through log_within_budget.
    const auto omitted = take_frame_log(state, true, refused_count);
    if (!omitted) {
        return;
    }
    state.log_warn("mobile_message_refused", "Native desktop relay refused a mobile message.",
                   Json{{"type", text_or_null(message.type)},
                        {"requestId", text_or_null(message.request_id)},
                        {"mobileDeviceId", text_or_null(message.phone)},
                        {"error", error},
                        {"refusedCount", refused_count},
                        {"omittedEntries", *omitted},
                        {"generation", generation}});
}

void log_ignored(RemoteRelayNativeState& state, const RemoteEnvelope& envelope,
                 std::uint64_t generation) {
    log_within_budget(state, Level::Warn, "unencrypted_message_ignored",
                      "Native desktop relay ignored an unencrypted mobile message.",
                      Json{{"type", envelope.type},
                           {"requestId", text_or_null(envelope.request_id)},
                           {"generation", generation}});
}

// The box's inner envelope, completed from the outer one: the relay's endpoints win, an inner
// request id wins.
Result<RemoteEnvelope> open_box(const RemoteCryptoSession& session, RemoteEnvelope outer) {
    // The session is const here: moving receive_seq forward is left to the caller, which does so
    // only after this succeeds.
    TARN_TRY(box, parse_secure_box_payload(outer.payload));
    TARN_TRY(inner, decrypt_remote_envelope(session.key, box));
    if (!inner.request_id) {
        inner.request_id = std::move(outer.request_id);
    }
    // handle_secure_box passes on only boxes whose outer source names a phone, so the source
    // written inside the box is replaced each time.
    if (outer.source) {
        inner.source = std::move(outer.source);
    }
    if (outer.target) {
        inner.target = std::move(outer.target);
    }
    return inner;
}

} // namespace

boost::asio::awaitable<Result<bool>>
handle_socket_payload(RemoteRelayNativeState& state, std::string bytes, std::uint64_t generation) {
    auto batch = read_received_frame(bytes);
    if (!batch) {
        // Fails the whole frame before any envelope is acted on.
        co_return fail(std::move(batch.error()));
    }
    for (const auto& error : batch->unreadable) {
        // These errors come without an envelope, so type, request id and phone are logged as null.
        refuse(state, PhoneMessage{}, error, generation);
    }
    bool pong = false;
    for (auto& envelope : batch->messages) {
        if (envelope.type == kRelayPong) {
            pong = true;
            log_pong(state, envelope, generation);
        } else if (envelope.type == kRelayError) {
            handle_relay_error(state, envelope, generation);
        } else if (envelope.type == kSecureHello || envelope.type == kSecureBox) {
            // Copied up front because the envelope is moved into handle_secure_box, and a refusal
            // after that still needs these values.
            const PhoneMessage message{envelope.type, envelope.request_id, phone_of(envelope)};
            if (envelope.type == kSecureHello) {
                // Awaited before the next envelope is looked at, so a box that follows its hello
                // in the same frame finds the session or handshake already stored.
                auto handled = co_await handle_secure_hello(state, envelope, generation);
                if (!handled) {
                    refuse(state, message, handled.error(), generation);
                }
                continue;
            }
            auto opened = handle_secure_box(state, generation, std::move(envelope));
            if (!opened) {
                refuse(state, message, opened.error(), generation);
                continue;
            }
            // Runs after handle_secure_box has returned and released the lock.
            for (const auto& inner : *opened) {
                state.emit_message(inner);
            }
        } else {
            log_ignored(state, envelope, generation);
        }
    }
    co_return pong;
}

// Checks the phone's key against the trusted one, derives a session key and answers with a ready
// message. A good Status does not mean a session exists: a hello without a phone, with another key
// or from an old generation also ends that way. Only a failure is counted as a refusal by the
// caller.
boost::asio::awaitable<Status> handle_secure_hello(RemoteRelayNativeState& state,
                                                   const RemoteEnvelope& hello,
                                                   std::uint64_t generation) {
    const auto phone = phone_of(hello);
    if (!phone) {
        log_within_budget(
            state, Level::Warn, "secure_hello_invalid",
            "Secure hello did not include a mobile device id.",
            Json{{"requestId", text_or_null(hello.request_id)}, {"generation", generation}});
        co_return Status{};
    }
    auto payload = parse_secure_hello_payload(hello.payload);
    if (!payload) {
        co_return fail(std::move(payload.error()));
    }
    const Json context = {{"requestId", text_or_null(hello.request_id)},
                          {"mobileDeviceId", *phone},
                          {"sessionId", payload->session_id},
                          {"generation", generation}};
    auto trusted = trusted_mobile_public_key(state, *phone);
    if (!trusted) {
        // Its failure is not reported: the second lookup decides. Strangers' hellos do not each
        // cost a request to the account service.
        bool due = false;
        {
            // The lock ends with this block, because the refresh below suspends the coroutine and
            // must not do so while holding it.
            auto inner = state.lock_inner();
            const auto now = Clock::now();
            // Due when no refresh was noted yet or the gap has fully passed. With a gap of 60 s
            // and a refresh at 0 s, an unknown phone at 20 s gets none and one at 60 s does.
            due = !inner->settings_refreshed_at ||
                  now - *inner->settings_refreshed_at >= state.timings().settings_refresh_gap;
            if (due) {
                // Noted before the refresh starts, under the same lock as the test, so a second
                // hello arriving meanwhile does not start another and a failed refresh uses up the
                // gap too.
                inner->settings_refreshed_at = now;
            }
        }
        if (due) {
            (void)co_await refresh_remote_settings(state);
        }
        trusted = trusted_mobile_public_key(state, *phone);
        if (!trusted) {
            co_return fail("Mobile encryption key is not trusted.");
        }
    }
    // The phone is known but its key differs from the stored one. It gets a plain error and no
    // session, and an existing session stays as it is.
    if (*trusted != payload->public_key) {
        log_within_budget(state, Level::Warn, "secure_hello_key_mismatch",
                          "Native desktop relay rejected a mobile key mismatch.", context);
        co_return send_plain_error(state, hello.request_id, *phone,
                                   "Pair this phone again to keep the connection private.");
    }
    log_within_budget(state, Level::Info, "secure_hello_received",
                      "Secure hello received by native desktop relay.", context);
    // Filled under the lock and used after it, so sending happens without holding it.
    std::optional<RelayCommandSender> sender;
    RemoteEnvelope ready;
    {
        auto inner = state.lock_inner();
        // The refresh may have suspended this coroutine long enough for the connection to be
        // replaced; a session stored now would belong to the wrong one.
        if (inner->generation != generation) {
            co_return Status{};
        }
        if (!inner->config) {
            co_return fail("Desktop relay configuration is missing.");
        }
        if (!inner->config->encryption_keypair) {
            co_return fail("Desktop encryption key is missing.");
        }
        const RemoteEncryptionKeypair identity = *inner->config->encryption_keypair;
        std::string desktop_id = inner->config->desktop.device_id;
        if (!inner->command_tx) {
            co_return fail("Desktop relay socket is not open.");
        }
        sender = *inner->command_tx;
        // A new pair for each hello, so the derived key does not rest on the long-lived identity
        // alone.
        RemoteEncryptionKeypair ephemeral = generate_keypair();
        auto key = derive_desktop_session_key(identity, ephemeral, *payload);
        if (!key) {
            co_return fail(std::move(key.error()));
        }
        // A phone with a live session keeps it, and the new key waits as a handshake until a box
        // proves it in handle_secure_box. Another hello before then overwrites the waiting
        // handshake.
        if (auto live = inner->sessions.find(*phone); live != inner->sessions.end()) {
            RemoteHandshake handshake;
            handshake.session_id = payload->session_id;
            handshake.key = *key;
            live->second.handshake = std::move(handshake);
        } else {
            // With nothing to protect, the session takes effect at once.
            RemoteCryptoSession session;
            session.mobile_device_id = *phone;
            session.session_id = payload->session_id;
            session.key = *key;
            inner->sessions.insert_or_assign(*phone, std::move(session));
        }
        // Carries the hello's request id and session id back, so the phone can match the answer to
        // its hello, along with the public half of the new pair.
        ready = create_envelope(kSecureReady,
                                Json{{"algorithm", kRemoteAlgorithm},
                                     {"ephemeralPublicKey", ephemeral.public_key},
                                     {"publicKey", identity.public_key},
                                     {"sessionId", payload->session_id}},
                                hello.request_id, desktop_endpoint(std::move(desktop_id)),
                                mobile_endpoint(*phone));
        std::fill(ephemeral.private_key.begin(), ephemeral.private_key.end(), '\0');
    }
    if (!sender->send(RelaySend{{std::move(ready)}})) {
        co_return fail("Desktop relay writer is unavailable.");
    }
    log_within_budget(state, Level::Info, "secure_ready_sent",
                      "Secure ready sent by native desktop relay.", context);
    co_return Status{};
}

// An empty list is a normal result: the box was buffered, was old, came from no phone or was
// answered with a plain error. A failure means that this box could not be read or opened, or that
// the plain error could not be sent.
Result<std::vector<RemoteEnvelope>>
handle_secure_box(RemoteRelayNativeState& state, std::uint64_t generation, RemoteEnvelope box) {
    const auto phone = phone_of(box);
    if (!phone) {
        return std::vector<RemoteEnvelope>{};
    }
    // Read here for the session id and sequence number; open_box parses the payload again, since a
    // buffered box is kept as its whole envelope.
    TARN_TRY(payload, parse_secure_box_payload(box.payload));
    std::vector<RemoteEnvelope> opened;
    bool overflowed = false;
    std::optional<PhoneMessage> dropped;
    std::string dropped_error;
    {
        auto inner = state.lock_inner();
        if (inner->generation != generation) {
            return opened;
        }
        auto found = inner->sessions.find(*phone);
        if (found == inner->sessions.end()) {
            // Released by hand because send_plain_error locks the same state.
            inner.unlock();
            TARN_CHECK(send_plain_error(state, box.request_id, *phone,
                                        "Secure connection is still starting. Try again in a "
                                        "moment."));
            return opened;
        }
        if (found->second.handshake && payload.session_id == found->second.handshake->session_id) {
            // The new session's first box to open proves its key; until then the live one stays.
            RemoteCryptoSession proven;
            proven.mobile_device_id = *phone;
            proven.session_id = found->second.handshake->session_id;
            proven.key = found->second.handshake->key;
            // Only success counts here and the result is dropped. The box then goes through the
            // sequence check below like any other, and is opened again when its number is due.
            TARN_CHECK(decrypt_remote_envelope(proven.key, payload));
            // Replaces the whole session, so the old one's buffered boxes, gap deadline and
            // expected number go with it.
            found->second = std::move(proven);
        }
        RemoteCryptoSession& session = found->second;
        // After a switch to a new session, boxes still sealed for the previous one end here.
        if (payload.session_id != session.session_id) {
            // log_within_budget takes the lock itself. From here on the session reference must not
            // be used, as another thread may erase what it refers to.
            inner.unlock();
            log_within_budget(state, Level::Warn, "secure_box_stale_session",
                              "Native desktop relay ignored an older secure session.",
                              Json{{"requestId", text_or_null(box.request_id)},
                                   {"mobileDeviceId", *phone},
                                   {"generation", generation}});
            return opened;
        }
        // With 5 expected, a 3 has been delivered already and is dropped silently, a 5 is opened
        // now and a 7 waits for 5 and 6.
        if (payload.seq < session.receive_seq) {
            return opened;
        }
        if (payload.seq > session.receive_seq) {
            // A full buffer still accepts a number it already holds, since that replaces an entry
            // and adds none. With 256 held, one more distinct number ends the session.
            if (session.pending.size() >= kMaxPendingBoxes &&
                !session.pending.contains(payload.seq)) {
                inner->sessions.erase(found);
                overflowed = true;
            } else {
                // Stored still sealed, so a box that cannot be opened is noticed only when its
                // turn comes. The last one to arrive under a number wins.
                session.pending.insert_or_assign(payload.seq, std::move(box));
                // Set by the first box that has to wait and not pushed back by later ones, so a
                // steady flow of boxes cannot keep a gap open forever.
                if (!session.gap_deadline) {
                    session.gap_deadline = Clock::now() + state.timings().gap_wait;
                }
                return opened;
            }
        } else {
            // A box that does not open changes nothing: the phone's real box under that number
            // may still come. A buffered one is dropped and ends the run.
            std::optional<RemoteEnvelope> next(std::move(box));
            // Opens the expected box and then whatever follows it without a gap. With 5 expected
            // and 6, 7 and 9 buffered, the arrival of 5 delivers 5, 6 and 7, leaves 8 expected and
            // keeps 9 waiting.
            while (next) {
                // Copied before the envelope is moved away, for the refusal entry should opening
                // fail.
                std::optional<std::string> request_id = next->request_id;
                auto inner_envelope = open_box(session, std::move(*next));
                // Moving out of an optional's value does not empty it; without the reset the loop
                // would run again on a moved-from envelope.
                next.reset();
                // Nothing opened yet means the failing box is the one that just arrived, so its
                // error goes to the caller with the expected number unchanged.
                if (!inner_envelope && opened.empty()) {
                    return fail(std::move(inner_envelope.error()));
                }
                if (!inner_envelope) {
                    // The boxes opened before this one are still returned. The failed one has left
                    // the buffer and its number remains expected, so a resent box can take its
                    // place.
                    dropped = PhoneMessage{std::string(kSecureBox), std::move(request_id), *phone};
                    dropped_error = std::move(inner_envelope.error());
                    break;
                }
                session.receive_seq = saturating_next(session.receive_seq);
                opened.push_back(std::move(*inner_envelope));
                auto waiting = session.pending.find(session.receive_seq);
                if (waiting != session.pending.end()) {
                    next = std::move(waiting->second);
                    session.pending.erase(waiting);
                }
            }
            // While boxes still wait, the deadline set earlier keeps running for
            // expire_receive_gaps.
            if (session.pending.empty()) {
                session.gap_deadline.reset();
            }
        }
    }
    if (dropped) {
        // Held back until here because refuse takes the inner lock.
        refuse(state, *dropped, dropped_error, generation);
    }
    // The session is already erased, so the phone's next box finds none and is answered with a
    // plain error until a new hello sets one up.
    if (overflowed) {
        state.log_warn("secure_box_gap_timeout",
                       "Native desktop relay dropped a stalled secure session.",
                       Json{{"mobileDeviceId", *phone}, {"generation", generation}});
    }
    return opened;
}

Status send_plain_error(RemoteRelayNativeState& state, std::optional<std::string> request_id,
                        std::optional<std::string> mobile_device_id, std::string message) {
    std::optional<RelayCommandSender> sender;
    RemoteEnvelope reply;
    {
        auto inner = state.lock_inner();
        if (!inner->config || !inner->command_tx) {
            // With no configuration or no open socket there is nowhere to send, and the message is
            // dropped as a success.
            return {};
        }
        // Copied so that the send below works without the lock, even if the state's own sender is
        // replaced meanwhile.
        sender = *inner->command_tx;
        std::optional<RemoteEndpoint> target;
        if (mobile_device_id) {
            target = mobile_endpoint(std::move(*mobile_device_id));
        }
        reply = create_envelope(
            kRelayError, Json{{"code", kSessionRequired}, {"message", std::move(message)}},
            std::move(request_id), desktop_endpoint(inner->config->desktop.device_id),
            std::move(target));
    }
    if (!sender->send(RelaySend{{std::move(reply)}})) {
        return fail("Desktop relay writer is unavailable.");
    }
    return {};
}

void expire_receive_gaps(RemoteRelayNativeState& state, std::uint64_t generation) {
    std::vector<std::string> removed;
    {
        auto inner = state.lock_inner();
        // A call made for an older connection must not remove sessions of the current one.
        if (inner->generation != generation) {
            return;
        }
        const auto now = Clock::now();
        for (auto it = inner->sessions.begin(); it != inner->sessions.end();) {
            // Sessions without a deadline have no gap and are kept; a deadline equal to now counts
            // as passed.
            if (it->second.gap_deadline && *it->second.gap_deadline <= now) {
                removed.push_back(it->first);
                // erase returns the following element, so the iterator is advanced by hand only
                // when nothing was removed.
                it = inner->sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Logged after the lock is released, one entry for each removed session and outside the frame
    // log budget.
    for (const auto& phone : removed) {
        state.log_warn("secure_box_gap_timeout",
                       "Native desktop relay dropped a stalled secure session.",
                       Json{{"mobileDeviceId", phone}, {"generation", generation}});
    }
}

} // namespace tarn::remote::relay
