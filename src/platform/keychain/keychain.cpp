/*
 * Stores, looks up and removes a secret through libsecret's blocking calls. All three operations
 * pass the same schema and the same service and account attributes, which is how a lookup or
 * removal finds what was stored. An error that libsecret reports is taken into an owning pointer
 * and turned into a failure text before the call's answer is used.
 */
#include "platform/keychain/keychain.hpp"

#include <libsecret/secret.h>

#include <memory>

#include <fmt/format.h>

namespace tarn::platform::keychain {

namespace {

// Matches on "service" and "account" only, so entries written under another schema name with
// the same two attributes are found too.
const SecretSchema* entry_schema() {
    // Static, so the returned pointer stays valid after the call. The entry with a null name ends
    // the attribute list.
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A SecretValue is reference counted: this gives up the holder's own reference, not necessarily
// the last one.
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// `error` must not be null; callers test it first.
std::string error_text(const ErrorPtr& error) {
    return error->message != nullptr ? error->message : "unknown Secret Service error";
}

}  // namespace

Result<Entry> Entry::open(std::string service, std::string account) {
    if (service.empty()) {
        return fail("the keychain service name is empty");
    }
    if (account.empty()) {
        return fail("the keychain account name is empty");
    }
    return Entry(std::move(service), std::move(account));
}

Status Entry::set_password(std::string_view secret) const {
    // The value keeps its exact bytes; a plain C string would cut it at the first NUL.
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // Only a display name, such as "mail/ann" for service "mail" and account "ann". Entries are
    // found by their attributes, so a slash inside a name causes no mix-up.
    const std::string label = fmt::format("{}/{}", service_, account_);
    GError* raw_error = nullptr;
    // The attributes are variadic name and value pairs, so they must be C strings and the closing
    // nullptr must stay: it ends the list.
    secret_password_store_binary_sync(entry_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      value.get(), nullptr, &raw_error, "service", service_.c_str(),
                                      "account", account_.c_str(), nullptr);
    ErrorPtr error(raw_error);
    if (error) {
        return fail(error_text(error));
    }
    return {};
}

Result<std::optional<std::string>> Entry::get_password() const {
    GError* raw_error = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(entry_schema(), nullptr, &raw_error,
                                                      "service", service_.c_str(), "account",
                                                      account_.c_str(), nullptr));
    ErrorPtr error(raw_error);
    // A null value comes back both on failure and when no entry matches, so the error has to be
    // tested first to tell them apart.
    if (error) {
        return fail(error_text(error));
    }
    if (!value) {
        return std::optional<std::string>{};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The bytes belong to `value`, so they are copied before it is released; the explicit length
    // keeps NUL bytes inside the secret.
    return std::optional<std::string>(std::string(bytes, length));
}

Result<bool> Entry::delete_password() const {
    GError* raw_error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(entry_schema(), nullptr, &raw_error, "service", service_.c_str(),
                                   "account", account_.c_str(), nullptr);
    ErrorPtr error(raw_error);
    // FALSE can mean a failure or that nothing was removed; once errors are ruled out here, it
    // means only the latter.
    if (error) {
        return fail(error_text(error));
    }
    return removed != FALSE;
}

}  // namespace tarn::platform::keychain
