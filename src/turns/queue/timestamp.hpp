#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tarn::turn_queue {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// RFC 3339 in UTC with the offset "+00:00": no fraction for a whole second, otherwise the fewest
// of 3, 6 or 9 digits that hold it exactly ("2024-05-01T09:30:00.042+00:00").
std::string format_item_time(std::chrono::system_clock::time_point time);

} // namespace tarn::turn_queue
