#pragma once

#include <string>

// The local image that stands in for the egress proxy's public image: the busybox base with
// the fake proxy as its entry point, a small HTTP client (/usr/local/bin/fake-proxy-fetch) and
// the shared libraries both need. Built once per proxy build and cached in the engine's store.
namespace tarn::testing {

// The local tag of the image (built when missing).
std::string test_proxy_image();

// Tags the local image under the proxy's image reference as this test run names it, so nothing is
// pulled.
void provide_proxy_image();
// Removes that tag again: the proxy is then "not set up".
void withdraw_proxy_image();

} // namespace tarn::testing
