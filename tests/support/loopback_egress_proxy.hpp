#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// The egress proxy's stand-in (fakes/egress_proxy) run on this machine, listening on a free
// loopback port and letting every host through: for clients that run here rather than in a
// container.
class LoopbackEgressProxy {
public:
    LoopbackEgressProxy();

    // Empty when it could not be started; `error()` says why.
    const std::string& url() const { return url_; }
    const std::string& error() const { return error_; }
    // One line per request it served: its method's target host, then its result code
    // ("00000" when it was let through).
    std::vector<std::string> log_lines() const;

private:
    TempDir folder_{"tarn-egress-proxy"};
    std::optional<ChildProcess> process_;
    std::string url_;
    std::string error_;
};

} // namespace tarn::testing
