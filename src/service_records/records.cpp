/*
 * Converts the service enums to and from their JSON names. Each enum has a table of names in which
 * the position equals the enumerator's value, and two shared templates do the work: write_name()
 * indexes the table and read_name() searches it. The macro stamps out the codec pair for the plain
 * enums, while the action codec is written by hand because it accepts a second input form.
 */
#include "service_records/records.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarn::json {

namespace {

// There is no range check, so the value must be a declared enumerator with an entry in the table.
template <class Enum, std::size_t N>
Json write_name(const std::array<std::string_view, N>& names, Enum value) {
    return std::string(names[static_cast<std::size_t>(value)]);
}

// Matching is exact and case-sensitive. Text that isn't found fails with a message listing the
// accepted names.
template <class Enum, std::size_t N>
Result<Enum> read_name(const std::array<std::string_view, N>& names, const Json& value) {
    TARN_TRY(text, json::read<std::string>(value));
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == text) {
            return static_cast<Enum>(index);
        }
    }
    std::string expected;
    for (std::size_t index = 0; index < N; ++index) {
        // The separator depends on the position: kDesired gives "`stopped` or `running`", kHealth
        // gives "`unknown`, `healthy` or `unhealthy`".
        expected +=
            fmt::format("{}`{}`", index == 0 ? "" : (index + 1 == N ? " or " : ", "), names[index]);
    }
    return fail(fmt::format("unknown variant `{}`, expected one of {}", text, expected));
}

// These tables must keep the order of the enums in records.hpp. A name moved here changes both
// what is written and how stored text is read back, and a new enumerator needs an entry at the
// same position.
constexpr std::array<std::string_view, 4> kInstall{"not_installed", "installed", "removed",
                                                   "error"};
constexpr std::array<std::string_view, 3> kRuntime{"stopped", "running", "error"};
constexpr std::array<std::string_view, 2> kDesired{"stopped", "running"};
constexpr std::array<std::string_view, 3> kHealth{"unknown", "healthy", "unhealthy"};
constexpr std::array<std::string_view, 3> kMode{"host", "container", "external"};
constexpr std::array<std::string_view, 4> kScope{"host", "containers", "both",
                                                 "specific_containers"};
constexpr std::array<std::string_view, 7> kAction{"start",  "stop",         "restart", "remove",
                                                  "update", "health_check", "cancel"};

} // namespace

// Takes the enum and its table, and defines the read and write members that the header declares
// for that enum's codec.
#define TARN_SERVICE_ENUM_DEFINE_(Enum, names)                                                     \
    Result<service_records::Enum> Codec<service_records::Enum>::read(const Json& value) {          \
        return read_name<service_records::Enum>(names, value);                                     \
    }                                                                                              \
    Json Codec<service_records::Enum>::write(service_records::Enum value) {                        \
        return write_name(names, value);                                                           \
    }
TARN_SERVICE_ENUM_DEFINE_(ManagedServiceInstallState, kInstall)
TARN_SERVICE_ENUM_DEFINE_(ManagedServiceRuntimeState, kRuntime)
TARN_SERVICE_ENUM_DEFINE_(ManagedServiceDesiredState, kDesired)
TARN_SERVICE_ENUM_DEFINE_(ManagedServiceHealthState, kHealth)
TARN_SERVICE_ENUM_DEFINE_(ManagedServiceRuntimeMode, kMode)
TARN_SERVICE_ENUM_DEFINE_(ManagedServiceConsumerScope, kScope)
#undef TARN_SERVICE_ENUM_DEFINE_

// An action is its name, or an object whose one key is the name and whose value is null.
Result<service_records::ManagedServiceAction>
Codec<service_records::ManagedServiceAction>::read(const Json& value) {
    if (value.is_object()) {
        // The size is tested first, so begin() is only used on an object with one entry.
        // {"update": null} passes, while {} and {"update": 1} are refused.
        if (value.size() != 1 || !value.begin().value().is_null()) {
            return fail(mismatch(value, "a unit variant"));
        }
        // The key is wrapped as a JSON string so that both forms go through the same lookup and
        // give the same error text.
        return read_name<service_records::ManagedServiceAction>(kAction, Json(value.begin().key()));
    }
    return read_name<service_records::ManagedServiceAction>(kAction, value);
}

// Writes the bare name, so an action read from its object form comes back out as a string.
Json Codec<service_records::ManagedServiceAction>::write(
    service_records::ManagedServiceAction value) {
    return write_name(kAction, value);
}

} // namespace tarn::json
