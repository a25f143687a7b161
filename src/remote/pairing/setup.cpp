#include "remote/pairing/setup.hpp"

#include <memory>

#include "remote/pairing/pairing.hpp"

namespace tarn::remote::pairing {

void manage_pairing(platform::shell::Builder& builder) {
    builder.manage(std::make_shared<TrellinPairingState>());
}

} // namespace tarn::remote::pairing
