#include "policies/network/config.hpp"

namespace tarn::policies::network {

NetworkGuardConfig initial_network_guard_config() {
    return NetworkGuardConfig{false, std::string(kRecommendedPresetId), {}, {}, std::nullopt};
}

} // namespace tarn::policies::network
