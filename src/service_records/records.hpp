/*
 * Defines the data that describes and controls a managed service, together with its mapping to
 * JSON. A snapshot gathers identity, the separate state enums, locations and capabilities, and a
 * control result wraps such a snapshot with the action and a message. The enum codecs are declared
 * before the record mappings, because a template specialisation has to be declared before the
 * first use that would instantiate it. Their bodies and name tables are in records.cpp.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/json/record.hpp"

// The records of the one control surface over the services the program runs for itself. They lie
// below the services that build their snapshots (local_ai, web) and the surface that lists and
// drives them (managed_services).
namespace tarn::service_records {

// The enumerators of this and the following enums are positions in the name tables of records.cpp,
// so adding or reordering one means changing its table in the same way.
enum class ManagedServiceInstallState { NotInstalled, Installed, Removed, Error };
enum class ManagedServiceRuntimeState { Stopped, Running, Error };
// What is wanted rather than what is observed, hence no Error value as in the runtime state.
enum class ManagedServiceDesiredState { Stopped, Running };
enum class ManagedServiceHealthState { Unknown, Healthy, Unhealthy };
enum class ManagedServiceRuntimeMode { Host, Container, External };
enum class ManagedServiceConsumerScope { Host, Containers, Both, SpecificContainers };
// Wider than the capabilities below: Cancel has no flag there, and configure has no action here.
enum class ManagedServiceAction { Start, Stop, Restart, Remove, Update, HealthCheck, Cancel };

// The identifying fields alone; a snapshot repeats the same three under the same names.
struct ManagedServiceDescriptor {
    std::string id;
    std::string kind;
    std::string name;
};

// Which actions the interface may offer now.
struct ManagedServiceCapabilities {
    // Everything starts as false, so a builder has to switch on what it offers. Designated
    // initialisers, as in host_bundle_snapshot(), must follow the order of these members, so
    // moving one breaks such code.
    bool start = false;
    bool stop = false;
    bool restart = false;
    bool remove = false;
    bool update = false;
    bool health_check = false;
    bool configure = false;
};

// A default-built snapshot describes a managed host service that is not installed, stopped and of
// unknown health, with no action on offer. Builders only need to set what differs.
struct ManagedServiceSnapshot {
    std::string id;
    std::string kind;
    std::string name;
    std::optional<std::string> provider_type;
    ManagedServiceInstallState install_state = ManagedServiceInstallState::NotInstalled;
    // Observed state and desired state are kept apart, so a service can be shown as stopped while
    // it is meant to run.
    ManagedServiceRuntimeState runtime_state = ManagedServiceRuntimeState::Stopped;
    ManagedServiceDesiredState desired_state = ManagedServiceDesiredState::Stopped;
    ManagedServiceHealthState health_state = ManagedServiceHealthState::Unknown;
    bool autostart = false;
    bool managed = true;
    ManagedServiceRuntimeMode runtime_mode = ManagedServiceRuntimeMode::Host;
    ManagedServiceConsumerScope consumer_scope = ManagedServiceConsumerScope::Host;
    std::string base_url;
    std::string health_url;
    std::string process_name;
    std::string install_path;
    std::string data_path;
    std::optional<std::string> version;
    ManagedServiceCapabilities capabilities;
    // Starts as an empty object, so an unfilled value is written as {} and not as null. The same
    // goes for metadata.
    Json config = Json::object();
    Json metadata = Json::object();
    std::optional<std::string> last_error;
};

// Carries a full snapshot next to the message, so the receiver can show the service's state
// without asking again.
struct ManagedServiceControlResult {
    std::string service_id;
    // A default-built record already says Start, so the action has to be set explicitly for
    // anything else.
    ManagedServiceAction action = ManagedServiceAction::Start;
    std::optional<std::string> provider_type;
    std::string message;
    ManagedServiceSnapshot service;
};

} // namespace tarn::service_records

namespace tarn::json {

// Declares the codec only. Each enum named here needs a matching definition in records.cpp, or the
// program won't link.
#define TARN_SERVICE_ENUM_CODEC_(Enum)                                                             \
    template <> struct Codec<service_records::Enum> {                                              \
        static Result<service_records::Enum> read(const Json& value);                              \
        static Json write(service_records::Enum value);                                            \
    }
TARN_SERVICE_ENUM_CODEC_(ManagedServiceInstallState);
TARN_SERVICE_ENUM_CODEC_(ManagedServiceRuntimeState);
TARN_SERVICE_ENUM_CODEC_(ManagedServiceDesiredState);
TARN_SERVICE_ENUM_CODEC_(ManagedServiceHealthState);
TARN_SERVICE_ENUM_CODEC_(ManagedServiceRuntimeMode);
TARN_SERVICE_ENUM_CODEC_(ManagedServiceConsumerScope);
TARN_SERVICE_ENUM_CODEC_(ManagedServiceAction);
#undef TARN_SERVICE_ENUM_CODEC_

template <> struct RecordFields<service_records::ManagedServiceSnapshot> {
    using S = service_records::ManagedServiceSnapshot;
    // Pairs each JSON key with its member. A field added to the struct has to be added here as
    // well, since a member missing from this list has no key in the mapping.
    static constexpr auto list = std::make_tuple(
        field("id", &S::id), field("kind", &S::kind), field("name", &S::name),
        field("provider_type", &S::provider_type), field("install_state", &S::install_state),
        field("runtime_state", &S::runtime_state), field("desired_state", &S::desired_state),
        field("health_state", &S::health_state), field("autostart", &S::autostart),
        field("managed", &S::managed), field("runtime_mode", &S::runtime_mode),
        field("consumer_scope", &S::consumer_scope), field("base_url", &S::base_url),
        field("health_url", &S::health_url), field("process_name", &S::process_name),
        field("install_path", &S::install_path), field("data_path", &S::data_path),
        field("version", &S::version), field("capabilities", &S::capabilities),
        field("config", &S::config), field("metadata", &S::metadata),
        field("last_error", &S::last_error));
};

} // namespace tarn::json

// These lists name the members themselves, so renaming a member also renames its JSON key.
TARN_JSON_RECORD(tarn::service_records::ManagedServiceDescriptor, id, kind, name);
TARN_JSON_RECORD(tarn::service_records::ManagedServiceCapabilities, start, stop, restart, remove,
                 update, health_check, configure);
TARN_JSON_RECORD(tarn::service_records::ManagedServiceControlResult, service_id, action,
                 provider_type, message, service);
