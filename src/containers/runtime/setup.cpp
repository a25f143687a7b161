/*
 * Creates the shared ContainerRuntime with the application handle, which its startup events need
 * to be sent.
 */
#include "containers/runtime/setup.hpp"

#include "containers/runtime/container_runtime.hpp"

namespace tarn::containers::runtime {

void register_container_runtime(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<ContainerRuntime>(app));
}

} // namespace tarn::containers::runtime
