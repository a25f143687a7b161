#pragma once

#include <memory>

#include "platform/runtime/runtime.hpp"
#include "platform/whatsapp/client.hpp"
#include "platform/whatsapp/sidecar_launch.hpp"

// The linked-device client as a Node sidecar of the program (see sidecar/), one JSON object per
// line on its standard input and output. Its credentials and keys are read from and written to
// the client's store on request. A sidecar that ends on its own is started again after a pause
// that grows with each crash; aborting the run ends it.
namespace tarn::platform::whatsapp {

// A longer line from the sidecar is dropped, and so is one that is not a JSON object.
inline constexpr std::size_t kSidecarLineLimit = 16u << 20;

// Builds clients that run the sidecar; a build fails with "WhatsApp needs Node.js 20 or newer: …"
// where there is no such Node.js.
std::shared_ptr<ClientLibrary> sidecar_client_library(runtime::Runtime& runtime,
                                                      SidecarProgram program = {});

} // namespace tarn::platform::whatsapp
