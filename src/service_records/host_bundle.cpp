/*
 * Fills in the part of a service snapshot that is the same for any in-process model bundle,
 * deriving state and capabilities from the install state alone.
 */
#include "service_records/host_bundle.hpp"

namespace tarn::service_records {

ManagedServiceSnapshot host_bundle_snapshot(ManagedServiceInstallState install,
                                            ManagedServiceHealthState health) {
    const bool installed = install == ManagedServiceInstallState::Installed;
    ManagedServiceSnapshot snapshot;
    snapshot.install_state = install;
    // With no process to run, the state is Stopped, or Error to mirror a broken install; it never
    // becomes Running.
    snapshot.runtime_state = install == ManagedServiceInstallState::Error
                                 ? ManagedServiceRuntimeState::Error
                                 : ManagedServiceRuntimeState::Stopped;
    snapshot.desired_state = ManagedServiceDesiredState::Stopped;
    snapshot.health_state = health;
    snapshot.autostart = false;
    snapshot.managed = true;
    snapshot.runtime_mode = ManagedServiceRuntimeMode::Host;
    snapshot.consumer_scope = ManagedServiceConsumerScope::Host;
    // Update stays available without a bundle, as updating can also install one. In the Error
    // state, remove and health check are off too.
    snapshot.capabilities = {.start = false,
                             .stop = false,
                             .restart = false,
                             .remove = installed,
                             .update = true,
                             .health_check = installed,
                             .configure = false};
    return snapshot;
}

} // namespace tarn::service_records
