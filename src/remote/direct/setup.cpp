/*
 * Creates one RemoteDirectState and hands it to the application builder to manage.
 */
#include "remote/direct/setup.hpp"

#include <memory>

#include "remote/direct/state.hpp"

namespace tarn::remote::direct {

void manage_direct_link(platform::shell::Builder& builder) {
    builder.manage(std::make_shared<RemoteDirectState>());
}

} // namespace tarn::remote::direct
