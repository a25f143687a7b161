#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// The keychain entry of a provider's API key: the same entry the interface's secret operations
// use for area "providers" (service: product id + ".providers", account: the provider id). Each
// call runs on the blocking pool and is given up after the keychain time limit. Error texts name
// the provider API key and the keychain's cause, never the key.
namespace tarn::models::providers {

// None when the provider has no entry.
boost::asio::awaitable<Result<std::optional<std::string>>>
read_provider_api_key(platform::runtime::Runtime& runtime, std::string provider_id);

// Creates or replaces the entry.
boost::asio::awaitable<Status> write_provider_api_key(platform::runtime::Runtime& runtime,
                                                      std::string provider_id, std::string key);

// A missing entry is no error.
boost::asio::awaitable<Status> remove_provider_api_key(platform::runtime::Runtime& runtime,
                                                       std::string provider_id);

} // namespace tarn::models::providers
