#pragma once

#include <string>

// Local images that stand in for the web tools' public images: the meta-search service
// (fakes/web_search) and the curl web helper (this machine's curl).
namespace tarn::testing {

// Tags the stand-ins under the public references as this test run names them, so nothing is
// pulled.
void provide_web_search_image();
void provide_web_helper_image();

// Held by every test that runs the Web Search service on podman. With two runs on the machine each
// replacing its own service on a loopback port of its own, one was seen to read the other's
// answers, or none (the engine forwards published ports with firewall rules of the machine).
class WebSearchServiceLock {
public:
    WebSearchServiceLock();
    ~WebSearchServiceLock();
    WebSearchServiceLock(const WebSearchServiceLock&) = delete;
    WebSearchServiceLock& operator=(const WebSearchServiceLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace tarn::testing
