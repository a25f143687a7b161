#pragma once

namespace tarn::app {

// The whole application: returns only when the event loop has ended.
int run(int argc, char** argv);

}  // namespace tarn::app
