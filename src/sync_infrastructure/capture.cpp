#include "sync_infrastructure/capture.hpp"

namespace tarn::sync_infrastructure {

// Placeholder until the capture triggers exist: installs nothing.
Status rebuild_sync_capture(platform::sqlite::Connection&) {
    return {};
}

}  // namespace tarn::sync_infrastructure
