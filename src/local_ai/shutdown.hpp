#pragma once

#include "platform/runtime/runtime.hpp"

// What quitting the application does to the runtimes it manages.
namespace tarn::local_ai {

// Terminates the processes of our own Ollama and llama.cpp servers, found by their executables,
// so that none outlives the application; a server the user runs is never touched. Blocks the
// calling thread (not one of the runtime's) until the signals are sent.
void stop_managed_runtimes_at_exit(platform::runtime::Runtime& runtime);

} // namespace tarn::local_ai
