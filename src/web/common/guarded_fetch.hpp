#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/http/client.hpp"
#include "platform/result.hpp"
#include "platform/url/url.hpp"
#include "policies/network/state.hpp"
#include "web/common/web_client.hpp"

namespace tarn::web::common {

inline constexpr int kMaxRequestsPerFetch = 6;
inline constexpr std::size_t kWebBodyLimit = 524'288;

// The first answer that is no redirect, its body not read yet.
struct WebResponse {
    platform::url::Url url; // the last URL requested
    platform::http::ResponseHead head;
    std::shared_ptr<platform::http::Exchange> exchange;
};

// GETs the URL and follows up to five redirects by hand, testing every hop's address (and its
// host with Zorazir Ovadi when `guard` is given) before it is requested. Errors: those of the
// tests, "Failed to fetch {}: {}", "Redirect from {} did not include a location",
// "Invalid redirect from {}: {}", "Too many redirects while fetching the page".
Result<WebResponse> fetch_public_response(WebClient& client, const platform::url::Url& start,
                                          const policies::network::NetworkGuardState* guard);

struct LimitedBody {
    std::string bytes;
    bool truncated = false;
};

// At most 524,288 bytes of the body; the rest is never read. Errors: "Failed to read response
// body: {}".
Result<LimitedBody> read_limited_body(WebResponse& response);

} // namespace tarn::web::common
