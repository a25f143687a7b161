/*
 * Answers the account API from in-memory state, so a client can sign in, manage devices and keys,
 * and drive the phone relay against a loopback server. Requests enter through answer(), which
 * passes object paths to object_route() and runs the rest through planned failures, the sign-in
 * exchange or a bearer-token lookup. Signed-in requests go on to route(), which hands "sync/" and
 * "remote/" paths to their own handlers, and the Answer they return is sent by answer(). One mutex
 * guards the state: public accessors and answer() take it, the handlers that return an Answer
 * expect it held, and object_route() locks for itself.
 */
#include "fakes/fake_cloud_account.hpp"

#include <algorithm>

namespace tarn::testing {

namespace {

constexpr std::string_view kApi = "/api/app/";
constexpr std::string_view kObjects = "/objects/";

Json error(std::string_view message) {
    return Json{{"error", message}};
}

// A missing key, a non-string value and a body that is not an object all give an empty string,
// because find() on a non-object yields end(). Callers need no type check first, but cannot tell
// an absent field from an empty one.
std::string text_of(const Json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

} // namespace

FakeCloudAccount::FakeCloudAccount() {
    // The handler reaches the maps and the mutex through `this`. server_ is the last declared
    // member, so it is destroyed before them; keep it last when adding state. The mutex also makes
    // the object immovable, so the captured pointer stays valid.
    server_.fallback(
        [this](const HttpRequestSeen& request, HttpReply& reply) { answer(request, reply); });
}

std::string FakeCloudAccount::issue_code(const std::string& email) {
    std::lock_guard lock(mutex_);
    // One counter numbers codes, devices, tokens, manifests, pairing codes and object URLs, so no
    // number is used twice. On a fresh object the first code is "code-1", and exchanging it makes
    // "device-2" and "token-3".
    const auto code = "code-" + std::to_string(next_id_++);
    codes_[code] = email;
    return code;
}

std::vector<FakeCloudAccount::Device> FakeCloudAccount::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

void FakeCloudAccount::set_features(Json features) {
    std::lock_guard lock(mutex_);
    features_ = std::move(features);
}

void FakeCloudAccount::add_phone(const std::string& email, Phone phone) {
    std::lock_guard lock(mutex_);
    // operator[] creates a disabled, unnamed relay record when the account has none, so phones can
    // be added before a desktop enables the relay.
    relays_[email].phones.push_back(std::move(phone));
}

std::vector<FakeCloudAccount::Phone> FakeCloudAccount::phones(const std::string& email) const {
    std::lock_guard lock(mutex_);
    const auto relay = relays_.find(email);
    return relay == relays_.end() ? std::vector<Phone>{} : relay->second.phones;
}

bool FakeCloudAccount::relay_enabled(const std::string& email) const {
    std::lock_guard lock(mutex_);
    const auto relay = relays_.find(email);
    return relay != relays_.end() && relay->second.enabled;
}

std::optional<std::string> FakeCloudAccount::device_of(const std::string& authorization) const {
    std::lock_guard lock(mutex_);
    // The prefix test comes first so that substr(7), the length of "Bearer ", stays in range. The
    // match is case-sensitive.
    if (!authorization.starts_with("Bearer ")) return std::nullopt;
    const auto token = tokens_.find(authorization.substr(7));
    if (token == tokens_.end()) return std::nullopt;
    return token->second;
}

std::string FakeCloudAccount::stored_account(const std::string& email) const {
    std::lock_guard lock(mutex_);
    Json stored = Json::object();
    if (const auto account = accounts_.find(email); account != accounts_.end()) {
        stored["fingerprint"] = account->second.fingerprint;
        stored["proofSecret"] = account->second.proof_secret;
        // The three key fields appear only once the account has been bootstrapped. An envelope
        // that was never set is written as null, not left out.
        stored["recoveryEnvelope"] = account->second.recovery_envelope.value_or(nullptr);
    }
    stored["devices"] = Json::array();
    for (const auto& device : devices_) {
        if (device.user_email != email) continue;
        stored["devices"].push_back(
            {{"device", device_json(device)}, {"envelope", device.envelope.value_or(nullptr)}});
    }
    return stored.dump();
}

void FakeCloudAccount::answer(const HttpRequestSeen& request, HttpReply& reply) {
    const auto path = request.target.substr(0, request.target.find('?'));
    if (path.starts_with(kObjects)) {
        // This must run before the lock below: object_route() takes the same non-recursive mutex
        // and would otherwise deadlock.
        object_route(request, reply);
        return;
    }
    Json body = Json::object();
    if (!request.body.empty()) {
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // check turns into a 400. An empty body skips parsing and stays an empty object.
        body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded()) {
            reply.send(400, error("The body is not JSON.").dump());
            return;
        }
    }
    Answer answered{404, error("Not found")};
    if (path.starts_with(kApi)) {
        std::lock_guard lock(mutex_);
        // Cut from the full target, not from `path`, so that "sync/pull?afterCursor=12" keeps its
        // query for the handler. Routes compared with == therefore match only when no query is
        // sent.
        const auto api_path = request.target.substr(kApi.size());
        // Planned failures come before sign-in and the token check, so they also work for
        // "exchange", and the real handler does not run. Each entry is erased once used. The map
        // is sorted, so with both "sync/" and "sync/pull" registered, a pull uses up "sync/"
        // first.
        const auto failure = std::ranges::find_if(
            failures_, [&](const auto& entry) { return api_path.starts_with(entry.first); });
        if (failure != failures_.end()) {
            answered = {failure->second, error("The service failed on purpose.")};
            failures_.erase(failure);
        } else if (request.method == "POST" && api_path == "exchange") {
            answered = exchange(body);
        } else if (auto* device = device_by_token(request.header("Authorization"))) {
            answered = route(request.method, api_path, body, device);
        } else {
            answered = {401, error("The app session is invalid or expired.")};
        }
    }
    // The lock's scope has ended, so a slow client does not hold up the accessors. A null body is
    // sent as an empty one, not as the text "null".
    reply.send(answered.status, answered.body.is_null() ? "" : answered.body.dump(),
               {{"Content-Type", "application/json"}});
}

std::vector<Json> FakeCloudAccount::sign_requests() const {
    std::lock_guard lock(mutex_);
    return sign_requests_;
}

// Resolves the token to a device id and the id to an entry of devices_. A deleted device gives
// null even if its token remains, while a revoked one is still found, so handlers check the status
// themselves. The pointer goes into the vector and is valid only until devices_ gains or loses an
// element.
FakeCloudAccount::Device*
FakeCloudAccount::device_by_token(const std::optional<std::string>& authorization) {
    if (!authorization || !authorization->starts_with("Bearer ")) return nullptr;
    const auto token = tokens_.find(authorization->substr(7));
    if (token == tokens_.end()) return nullptr;
    const auto device = std::ranges::find(devices_, token->second, &Device::id);
    return device == devices_.end() ? nullptr : &*device;
}

Json FakeCloudAccount::device_json(const Device& device) const {
    return {{"id", device.id},         {"status", device.status},
            {"publicKey", device.public_key}, {"name", device.name},
            {"installId", device.install_id}};
}

FakeCloudAccount::Answer FakeCloudAccount::session(const Device& device) const {
    const auto account = accounts_.find(device.user_email);
    // Guards the uses of `account` below: without keys the iterator is end() and must not be
    // dereferenced.
    const bool bootstrapped = account != accounts_.end();
    return {200,
            {{"user", {{"id", "user-" + device.user_email}, {"email", device.user_email}, {"name", nullptr}}},
             {"device", device_json(device)},
             {"syncAccount",
              {{"bootstrapped", bootstrapped},
               {"rootKeyFingerprint", bootstrapped ? Json(account->second.fingerprint) : Json(nullptr)},
               {"hasRecoveryEnvelope", bootstrapped && account->second.recovery_envelope.has_value()},
               {"hasRootKeyProof", bootstrapped && !account->second.proof_secret.empty()}}},
             {"features", features_}}};
}

FakeCloudAccount::Answer FakeCloudAccount::exchange(const Json& body) {
    const auto code = codes_.find(text_of(body, "code"));
    if (code == codes_.end()) return {400, error("That sign-in code is not valid.")};
    // Copied because the erase below destroys the map entry. That erase makes a code work once; a
    // second exchange gets 400.
    const auto email = code->second;
    codes_.erase(code);
    // Worked out before push_back, or the new device would count itself and never be first.
    // Devices of any status count, so a later sign-in is pending even if the first device was
    // revoked.
    const bool first = std::ranges::none_of(
        devices_, [&](const Device& each) { return each.user_email == email; });
    devices_.push_back({.id = "device-" + std::to_string(next_id_++),
                        .user_email = email,
                        .status = first ? "approved" : "pending",
                        .public_key = text_of(body, "devicePublicKey"),
                        .name = text_of(body, "deviceName"),
                        .install_id = text_of(body, "installId")});
    const auto token = "token-" + std::to_string(next_id_++);
    tokens_[token] = devices_.back().id;
    auto answered = session(devices_.back());
    answered.body["token"] = token;
    return answered;
}

// Pending devices get this far too, and branches that need approval test for it. A waiting device
// can thus still read its session and key materials, or sign out.
FakeCloudAccount::Answer FakeCloudAccount::route(const std::string& method, const std::string& path,
                                                 const Json& body, Device* device) {
    const auto& email = device->user_email;
    if (method == "GET" && path == "session") return session(*device);
    if (method == "POST" && path == "sign-out") {
        // Drops all tokens of this device, not just the one sent with the request. The device
        // entry and its status stay.
        std::erase_if(tokens_, [&](const auto& entry) { return entry.second == device->id; });
        return {200, nullptr};
    }
    if (method == "GET" && path == "devices") {
        Json list = Json::array();
        for (const auto& each : devices_) {
            if (each.user_email == email) list.push_back(device_json(each));
        }
        return {200, {{"devices", list}, {"currentDeviceId", device->id}}};
    }
    if (method == "GET" && path == "ai/promos") return {200, {{"campaigns", Json::array()}}};
    // The reset is kept away from sync_route(), which refuses devices that are not approved, so a
    // pending device can still reset the account.
    if (path.starts_with("sync/") && path != "sync/reset-account") {
        return sync_route(method, path, body, *device);
    }
    const auto account = accounts_.find(email);
    if (method == "GET" && path == "keys/materials") {
        // An account without keys is a normal state here and answers 200 with nulls, not an error.
        if (account == accounts_.end()) return {200, {{"deviceEnvelope", nullptr}, {"recoveryEnvelope", nullptr}, {"rootKeyFingerprint", nullptr}}};
        return {200,
                {{"deviceEnvelope", device->envelope.value_or(nullptr)},
                 {"recoveryEnvelope", account->second.recovery_envelope.value_or(nullptr)},
                 {"rootKeyFingerprint", account->second.fingerprint}}};
    }
    if (method == "POST" && path == "keys/bootstrap") {
        if (device->status != "approved") return {403, error("This device is not approved.")};
        // A second bootstrap would replace the proof secret and fingerprint that recovery is
        // compared with. Only reset-account removes them and lets the account be bootstrapped
        // again.
        if (account != accounts_.end()) return {409, error("The account already has keys.")};
        accounts_[email] = {.fingerprint = text_of(body, "rootKeyFingerprint"),
                            .proof_secret = text_of(body, "rootKeyProofSecret"),
                            .recovery_envelope = body.value("recoveryEnvelope", Json(nullptr))};
        device->envelope = body.value("deviceEnvelope", Json(nullptr));
        return {200, nullptr};
    }
    // Has to come before the general "devices/" handling below, where "self" would be looked up as
    // a device id and give 404.
    if (method == "POST" && path == "devices/self/recover") {
        // The end() test is first so that the others may dereference `account`. Secret and
        // fingerprint must equal the bootstrapped ones; recoveryProof only has to be non-empty
        // text.
        if (account == accounts_.end() || text_of(body, "rootKeyProofSecret") != account->second.proof_secret ||
            text_of(body, "rootKeyFingerprint") != account->second.fingerprint ||
            text_of(body, "recoveryProof").empty()) {
            return {403, error("The recovery proof was not accepted.")};
        }
        device->status = "approved";
        device->envelope = body.value("deviceEnvelope", Json(nullptr));
        return {200, nullptr};
    }
    if (method == "POST" && path == "sync/reset-account") {
        accounts_.erase(email);
        std::erase_if(manifests_, [&](const Manifest& each) { return each.user_email == email; });
        // With the counter gone, the account's next commit starts again at cursor 1.
        cursors_.erase(email);
        std::erase_if(devices_, [&](const Device& each) { return each.user_email == email && each.id != device->id; });
        return {200, nullptr};
    }
    if (method == "POST" && path == "extension-authoring/sign") {
        // contains() must come before body["files"], since operator[] on a const object requires
        // the key to exist. Refused requests are not recorded in sign_requests_.
        if (!body.is_object() || !body.contains("files") || !body["files"].is_array()) {
            return {400, error("Signing requests need the package's files.")};
        }
        sign_requests_.push_back(body);
        return {200,
                {{"certificate",
                  {{"authorName", text_of(body, "authorName")}, {"email", email}, {"issuer", "fake-cloud"}}},
                 {"signature",
                  {{"extensionId", text_of(body, "extensionId")},
                   {"extensionVersion", text_of(body, "extensionVersion")},
                   {"files", body["files"]}}}}};
    }
    if (path == "extension-authoring/application") {
        if (method == "POST") {
            // value() throws on anything but an object, hence the test. A missing name is stored
            // as null.
            const auto name = body.is_object() ? body.value("discordUsername", Json()) : Json();
            applications_[email] = {{"status", "pending"}, {"discordUsername", name}};
        } else if (method != "GET") {
            return {404, error("Not found")};
        }
        // POST falls through to here and so answers with the application it has just stored;
        // another POST replaces it.
        const auto found = applications_.find(email);
        return {200, {{"application", found == applications_.end() ? Json() : found->second}}};
    }
    if (path.starts_with("remote/")) return remote(method, path.substr(7), body, *device);
    constexpr std::string_view kDevices = "devices/";
    if (!path.starts_with(kDevices)) return {404, error("Not found")};
    // "devices/device-2/approve" gives the id "device-2" and the action "approve". For
    // "devices/device-2" there is no slash, so the id is the whole rest and the action stays
    // empty, which is what DELETE expects.
    const auto rest = path.substr(kDevices.size());
    const auto slash = rest.find('/');
    const auto id = rest.substr(0, slash);
    const auto action = slash == std::string::npos ? std::string{} : rest.substr(slash + 1);
    // Matching the e-mail as well makes another account's device look unknown: the answer is 404,
    // not 403.
    const auto target = std::ranges::find_if(
        devices_, [&](const Device& each) { return each.id == id && each.user_email == email; });
    if (target == devices_.end()) return {404, error("The device could not be found.")};
    if (device->status != "approved") return {403, error("This device is not approved.")};
    if (method == "POST" && action == "approve") {
        target->status = "approved";
        target->envelope = body.value("deviceEnvelope", Json(nullptr));
        return {200, nullptr};
    }
    if (method == "POST" && action == "revoke") {
        target->status = "revoked";
        // The token is left alone, so the revoked device can still sign in and read its "revoked"
        // status, but no longer its envelope.
        target->envelope.reset();
        return {200, nullptr};
    }
    if (method == "DELETE" && action.empty()) {
        // Erasing shifts the vector, so `device` and `email` must not be used after this line.
        devices_.erase(target);
        return {200, nullptr};
    }
    return {404, error("Not found")};
}

FakeCloudAccount::Answer FakeCloudAccount::remote(const std::string& method, const std::string& path,
                                                  const Json& body, const Device& device) {
    // Kept per account and created on first use, so all devices of an account share one relay
    // record.
    auto& relay = relays_[device.user_email];
    // Both lambdas capture by reference and read the relay when called, so an answer built after a
    // change shows the new state.
    const auto desktop = [&] {
        return Json{{"deviceId", device.id}, {"name", relay.name.empty() ? device.name : relay.name},
                    {"online", relay.enabled}, {"enabled", relay.enabled}, {"lastSeenAt", nullptr}};
    };
    const auto phones = [&] {
        Json list = Json::array();
        for (const auto& phone : relay.phones) {
            list.push_back({{"id", phone.id},
                            {"name", phone.name},
                            {"installId", nullptr},
                            {"encryptionPublicKey", phone.encryption_public_key.empty()
                                                        ? Json(nullptr)
                                                        : Json(phone.encryption_public_key)},
                            {"status", phone.status},
                            {"clientKind", "mobile"},
                            {"createdAt", "2026-12-01T10:00:00.000Z"},
                            {"lastSeenAt", phone.last_seen_at},
                            {"revokedAt", phone.status == "revoked" ? Json("2026-12-20T10:00:00.000Z") : Json(nullptr)}});
        }
        return list;
    };
    if (method == "GET" && path == "desktop") return {200, {{"desktop", desktop()}, {"mobileDevices", phones()}}};
    if (method == "POST" && path == "desktop/enable") {
        // A request without "enabled" turns the relay off. An empty name makes desktop() fall back
        // to the device's own name.
        relay.enabled = body.value("enabled", false);
        relay.name = text_of(body, "name");
        return {200, {{"desktop", desktop()}}};
    }
    if (method == "POST" && path == "desktop/pairing-code") {
        // The code is not stored, so the cancel branch below has nothing to undo and just answers
        // 200.
        return {200, {{"payload", {{"code", "PAIR-" + std::to_string(next_id_++)}, {"expiresAt", "2026-12-29T03:00:00.000Z"}}}}};
    }
    if (method == "POST" && (path == "desktop/pairing-code/cancel" || path == "notify")) return {200, nullptr};
    constexpr std::string_view kPhones = "desktop/mobile-devices/";
    if (!path.starts_with(kPhones)) return {404, error("Not found")};
    const auto rest = path.substr(kPhones.size());
    const auto slash = rest.find('/');
    const auto id = rest.substr(0, slash);
    const auto phone = std::ranges::find(relay.phones, id, &Phone::id);
    if (phone == relay.phones.end()) return {404, error("The phone could not be found.")};
    // "p1/revoke" marks the phone and keeps it in the list, while DELETE on plain "p1" removes it.
    // Either way the remaining list is returned.
    if (method == "POST" && slash != std::string::npos && rest.substr(slash + 1) == "revoke") {
        phone->status = "revoked";
    } else if (method == "DELETE" && slash == std::string::npos) {
        relay.phones.erase(phone);
    } else {
        return {404, error("Not found")};
    }
    return {200, {{"mobileDevices", phones()}}};
}

} // namespace tarn::testing
