/*
 * Changes environment variables for the length of a scope: the constructor records each old value
 * before applying the new one, and the destructor applies the recorded ones through the same
 * helper.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tarn::testing {

// Sets (or, for nullopt, unsets) variables for one scope and puts the old values back afterwards.
class ScopedEnvironment {
public:
    using Values = std::map<std::string, std::optional<std::string>>;

    explicit ScopedEnvironment(const Values& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old text is copied because setenv may invalidate the pointer from getenv. An
            // unset variable is saved as nullopt, which keeps it apart from one set to an empty
            // string.
            saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    // Overlapping scopes must end in reverse order, or an older value replaces a newer one.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            apply(name, value);
        }
    }
    // A copy would restore the same variables a second time.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    Values saved_;
};

} // namespace tarn::testing
