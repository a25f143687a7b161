#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

// The proxy's engine objects: its two networks and its container. Errors the engine gives for
// work already done count as success.
namespace tarn::containers::egress_proxy {

Status create_vuvaviz_network(const std::string& runtime_bin, const std::string& network,
                              bool internal);
Status remove_vuvaviz_network(const std::string& runtime_bin, const std::string& network);

Status connect_vuvaviz_container_to_network(const std::string& runtime_bin,
                                            const std::string& network,
                                            const std::string& container);
// A container that is not on the network, or a network that does not exist, is success.
Status disconnect_vuvaviz_container_from_network_if_present(const std::string& runtime_bin,
                                                            const std::string& network,
                                                            const std::string& container);

// The proxy's detached run on the egress network: no capability, read-only root, the
// configuration mounted read-only at /etc/3proxy and the logs at /vuvaviz/logs.
std::vector<std::string> build_vuvaviz_proxy_start_args(const std::string& container,
                                                        const std::string& service_dir,
                                                        const std::string& log_dir);

// A run the engine refuses removes any container of that name.
Status start_vuvaviz_proxy_container(const std::string& runtime_bin, const std::string& container,
                                     const std::filesystem::path& service_dir,
                                     const std::filesystem::path& log_dir);

} // namespace tarn::containers::egress_proxy
