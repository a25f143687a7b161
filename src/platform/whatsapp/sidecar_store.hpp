#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/json/json.hpp"
#include "platform/whatsapp/store.hpp"

// The sidecar keeps no state of its own: it asks for its credentials and keys by type and id and
// hands back every change. These answer its requests from the store the client was built on.
namespace tarn::platform::whatsapp {

// Answers one request ({"op": "creds" | "save_creds" | "get" | "set", …}) with the reply's fields:
// {"creds": …}, {"values": {id: value}}, {} once a change is stored, or {"error": text}.
boost::asio::awaitable<Json> answer_store_request(Store& store, const Json& request);

} // namespace tarn::platform::whatsapp
