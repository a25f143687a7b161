#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// The interface's secret operations: save, load and delete one secret of an area. The area and
// name are checked first; the keychain call then runs under the secure-storage time limit.
namespace tarn::secrets {

boost::asio::awaitable<Status> secret_save(platform::runtime::Runtime& runtime, std::string area,
                                           std::string name, std::string secret);
boost::asio::awaitable<Result<std::optional<std::string>>>
secret_load(platform::runtime::Runtime& runtime, std::string area, std::string name);
boost::asio::awaitable<Status> secret_delete(platform::runtime::Runtime& runtime, std::string area,
                                             std::string name);

} // namespace tarn::secrets
