#pragma once

#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "service_records/records.hpp"

// Data Protection as a managed service: its snapshot, derived from the disk on every query.
namespace tarn::policies::data_protection {

service_records::ManagedServiceSnapshot
build_snapshot(service_records::ManagedServiceInstallState install,
               service_records::ManagedServiceHealthState health,
               std::optional<std::string> last_error);

// The quick validation of the installed bundle: installed and healthy, an error with its text
// when a manifest exists, else not installed. Never fails.
service_records::ManagedServiceSnapshot managed_service_snapshot();

// {"ready": installed and healthy, "service": the snapshot}
Json data_protection_status();

} // namespace tarn::policies::data_protection
