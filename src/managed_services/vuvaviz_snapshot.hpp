#pragma once

#include "containers/runtime/vuvaviz_control.hpp"
#include "managed_services/records.hpp"

namespace tarn::managed_services {

// The egress proxy's snapshot from the status the container runtime reports. Pure.
ManagedServiceSnapshot vuvaviz_snapshot(containers::runtime::VuvavizServiceStatus status);

} // namespace tarn::managed_services
