#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// The managed Ollama server on 127.0.0.1:11434; one the user runs there is never stopped and
// never started over.
namespace tarn::local_ai {

// Starts the installed server (through flatpak-spawn inside a Flatpak sandbox) with the saved
// settings and waits up to 30 probes of 500 ms. Errors: "Local AI is not installed yet",
// "Ollama is already running outside Tarn. Stop it and try again.", "Failed to start Local AI:
// {cause}", "Ollama service did not start within 15 seconds".
boost::asio::awaitable<Status> start_ollama_service(platform::runtime::Runtime& runtime);

// Stops our server and waits up to 12 probes of 250 ms for the port to go silent. Errors:
// "Tarn-managed Ollama is not installed. Leaving external Ollama alone.", the conflict text for
// an outside server, the termination's, "Ollama is still running. Quit it and try again."
boost::asio::awaitable<Status> stop_ollama_service(platform::runtime::Runtime& runtime);

} // namespace tarn::local_ai
