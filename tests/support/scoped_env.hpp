#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarn::testing {

// Sets or removes environment variables for the life of the object, then puts the old values
// back. Tests that use it must not run threads that read the environment meanwhile.
class ScopedEnv {
public:
    using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

    // nullopt removes the variable.
    ScopedEnv(std::initializer_list<Changes::value_type> changes) : ScopedEnv(Changes(changes)) {}
    explicit ScopedEnv(const Changes& changes);
    ~ScopedEnv();

    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tarn::testing
