#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// Passwords in the desktop keychain (Secret Service over D-Bus). Every call blocks on D-Bus, so
// callers run it through run_secure_storage_operation. Errors are the Secret Service's own text.
namespace tarn::platform::keychain {

// One keychain entry, named by service and account.
class Entry {
public:
    // Fails when the service or the account name is empty.
    static Result<Entry> open(std::string service, std::string account);

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

    // Stores `secret`, replacing any earlier one.
    Status set_password(std::string_view secret) const;
    // None when there is no such entry.
    Result<std::optional<std::string>> get_password() const;
    // Answers whether there was an entry to delete; a missing entry is not an error.
    Result<bool> delete_password() const;

private:
    Entry(std::string service, std::string account)
        : service_(std::move(service)), account_(std::move(account)) {}

    std::string service_;
    std::string account_;
};

}  // namespace tarn::platform::keychain
