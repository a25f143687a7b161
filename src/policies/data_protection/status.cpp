/*
 * Reports the state of the bundle on disk as a managed service record. managed_service_snapshot
 * validates the bundle and picks one of three install and health pairs, build_snapshot fills in
 * the record for that pair, and data_protection_status wraps it with a ready flag. Nothing is
 * cached here, so each query reads the disk again.
 */
#include "policies/data_protection/status.hpp"

#include <system_error>

#include "platform/text/utf8.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/manifest.hpp"
#include "service_records/host_bundle.hpp"

namespace tarn::policies::data_protection {

using service_records::ManagedServiceHealthState;
using service_records::ManagedServiceInstallState;
using service_records::ManagedServiceSnapshot;

ManagedServiceSnapshot build_snapshot(ManagedServiceInstallState install,
                                      ManagedServiceHealthState health,
                                      std::optional<std::string> last_error) {
    const bool installed = install == ManagedServiceInstallState::Installed;
    // A path may hold bytes that are not UTF-8, while the snapshot is later written as JSON text.
    const std::string bundle = platform::text::replace_invalid_utf8(bundle_dir().string());
    auto snapshot = service_records::host_bundle_snapshot(install, health);
    snapshot.id = "data-protection";
    snapshot.kind = "data_protection";
    snapshot.name = "Data Protection";
    snapshot.install_path = bundle;
    snapshot.data_path = bundle;
    // The version is set here only for an installed bundle; the config below names the variant in
    // every state.
    if (installed) {
        snapshot.version = std::string(kVariant);
    }
    snapshot.config = Json{{"max_prompt_tokens", 4096},
                           {"model_id", kModelId},
                           {"runtime", "onnx"},
                           {"variant", kVariant}};
    snapshot.metadata = Json{
        {"description", "Scrubs sensitive text before a prompt is sent to the selected model."}};
    snapshot.last_error = std::move(last_error);
    return snapshot;
}

ManagedServiceSnapshot managed_service_snapshot() {
    const auto valid = validate_bundle_at(bundle_dir(), false);
    if (valid) {
        return build_snapshot(ManagedServiceInstallState::Installed,
                              ManagedServiceHealthState::Healthy, std::nullopt);
    }
    std::error_code error;
    // A manifest tells a bundle that fails validation from one that was never installed. The
    // error_code overload returns false instead of throwing, so a path that cannot be examined is
    // reported as not installed.
    if (std::filesystem::exists(bundle_dir() / "manifest.json", error)) {
        return build_snapshot(ManagedServiceInstallState::Error,
                              ManagedServiceHealthState::Unhealthy, valid.error());
    }
    return build_snapshot(ManagedServiceInstallState::NotInstalled,
                          ManagedServiceHealthState::Unknown, std::nullopt);
}

Json data_protection_status() {
    ManagedServiceSnapshot service = managed_service_snapshot();
    // Both states are compared, so an installed service in any health state but Healthy is not
    // ready.
    const bool ready = service.install_state == ManagedServiceInstallState::Installed &&
                       service.health_state == ManagedServiceHealthState::Healthy;
    return Json{{"ready", ready}, {"service", json::write(service)}};
}

} // namespace tarn::policies::data_protection
