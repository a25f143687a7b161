#include "channels/whatsapp_backend/state.hpp"

namespace tarn::channels::whatsapp_backend {

bool holds_paired_device(const PersistedBackendState& state) {
    return state.device &&
           (state.device->phone_number || state.device->lid || state.device->account);
}

} // namespace tarn::channels::whatsapp_backend
