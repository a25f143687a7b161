#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace tarn::testing {

// A loopback TCP server that accepts every connection and never says a word: each connection is
// held open for `hold`, then closed.
class MuteHost {
public:
    explicit MuteHost(std::chrono::milliseconds hold);
    ~MuteHost();
    MuteHost(const MuteHost&) = delete;
    MuteHost& operator=(const MuteHost&) = delete;

    std::uint16_t port() const;

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

} // namespace tarn::testing
