#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "skills/extension_trust/extension_secrets.hpp"

// The extension secret operations the interface calls, each one keychain call under the
// secure-storage time limit.
namespace tarn::skills::extension_trust {

boost::asio::awaitable<Result<SecretMap>>
extension_load_secrets(platform::runtime::Runtime& runtime, std::string extension_id);
boost::asio::awaitable<Status> extension_save_secrets(platform::runtime::Runtime& runtime,
                                                      std::string extension_id, SecretMap secrets);
boost::asio::awaitable<Status> extension_delete_secrets(platform::runtime::Runtime& runtime,
                                                        std::string extension_id);

} // namespace tarn::skills::extension_trust
