#pragma once

#include <chrono>
#include <cstdint>

namespace tarn::testing {

// Waits until `port` can be listened on from every interface the way the program listens (the
// address reused), for at most `limit`. A fixed port inside the system's range of ports for
// outgoing connections can be held by one of them, or by its time-wait, for up to a minute.
bool wait_until_listenable(std::uint16_t port, std::chrono::seconds limit);

}  // namespace tarn::testing
