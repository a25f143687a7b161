#include "jobs/dispatch_id.hpp"

#include <algorithm>

#include "platform/random/uuid.hpp"

namespace tarn::jobs {

std::string new_dispatch_id(std::string_view prefix) {
    std::string uuid = platform::random::new_uuid_v4();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return std::string(prefix) + uuid;
}

} // namespace tarn::jobs
