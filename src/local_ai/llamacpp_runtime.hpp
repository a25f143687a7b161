#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// The managed llama.cpp server on 127.0.0.1:11454, serving the models of a preset written anew
// before every start; a server there that is not ours is never stopped or started over.
namespace tarn::local_ai {

// Writes the preset, restarts our server when it already answers, starts a new one and waits up
// to 30 probes of 500 ms. Errors: "Local AI is not installed yet", "Failed to create models
// directory: {cause}", the preset's, "Local AI is already running outside Tarn. Stop it and try
// again.", "Local AI is already running, but it could not be refreshed. Quit it and try again.",
// "Failed to start local AI: {cause}", "Local AI did not start within 15 seconds".
boost::asio::awaitable<Status> start_llamacpp_service(platform::runtime::Runtime& runtime);

// Stops our server and waits for the port. Errors: the conflict text for an outside server, the
// termination's, "Local AI is still running. Quit it and try again."
boost::asio::awaitable<Status> stop_llamacpp_service(platform::runtime::Runtime& runtime);

// Terminates the processes of the managed executable; neither probes nor waits.
boost::asio::awaitable<Status> stop_managed_llamacpp_service(platform::runtime::Runtime& runtime);

// True as soon as one of 12 probes, each after 250 ms, gets no answer.
boost::asio::awaitable<bool>
wait_for_llamacpp_service_shutdown(platform::runtime::Runtime& runtime);

} // namespace tarn::local_ai
