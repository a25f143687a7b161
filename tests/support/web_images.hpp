#pragma once

#include <string>

// Local images that stand in for the web tools' public images: the meta-search service
// (fakes/web_search) and the curl web helper (this machine's curl).
namespace tarn::testing {

// Tags the stand-ins under the public references as this test run names them, so nothing is
// pulled.
void provide_web_search_image();
void provide_web_helper_image();

} // namespace tarn::testing
