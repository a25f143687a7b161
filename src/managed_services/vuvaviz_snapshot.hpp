#pragma once

#include "containers/runtime/vuvaviz_control.hpp"
#include "service_records/records.hpp"

namespace tarn::managed_services {

// The egress proxy's snapshot from the status the container runtime reports. Pure.
service_records::ManagedServiceSnapshot
vuvaviz_snapshot(containers::runtime::VuvavizServiceStatus status);

} // namespace tarn::managed_services
