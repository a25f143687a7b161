#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarn::testing {

// A loopback address whose network is down: connecting to it is refused until `come_back`, and
// from then on each connection is passed through to a loopback server, as when the network
// returns. Point an endpoint override at it to test the window offline and back online.
class OutagePort {
public:
    OutagePort();
    ~OutagePort();
    OutagePort(const OutagePort&) = delete;
    OutagePort& operator=(const OutagePort&) = delete;

    std::string url(std::string_view target) const;

    // Connections reach the server at `server_url` ("http://127.0.0.1:{port}…") from now on.
    void come_back(const std::string& server_url);

private:
    void accept_loop();
    void pass_through(int client);

    int socket_ = -1;
    int port_ = 0;
    int server_port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

} // namespace tarn::testing
