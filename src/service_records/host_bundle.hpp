#pragma once

#include "service_records/records.hpp"

namespace tarn::service_records {

// The snapshot of a model bundle the app loads in its own process: never started or stopped,
// only installed, checked, updated and removed. The caller names it and fills in its paths,
// version, config and metadata.
ManagedServiceSnapshot host_bundle_snapshot(ManagedServiceInstallState install,
                                            ManagedServiceHealthState health);

} // namespace tarn::service_records
