#pragma once

#include <string>

// Local images that stand in for the web tools' public images: the meta-search service
// (fakes/web_search) and the curl web helper (this machine's curl).
namespace tarn::testing {

// Tags the stand-ins under the public references, so nothing is pulled.
void provide_web_search_image();
void provide_web_helper_image();

// Held by every test that uses the Web Search image reference, which every test run on this
// machine shares.
class WebSearchImageLock {
public:
    WebSearchImageLock();
    ~WebSearchImageLock();
    WebSearchImageLock(const WebSearchImageLock&) = delete;
    WebSearchImageLock& operator=(const WebSearchImageLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace tarn::testing
