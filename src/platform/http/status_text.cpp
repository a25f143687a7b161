/*
 * Looks up the phrase of an HTTP status by binary search in a fixed table sorted by code.
 */
#include "platform/http/status_text.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarn::platform::http {

namespace {

// Must stay in ascending order of code, without duplicates: reason_phrase searches it by halving,
// and an entry out of place could make listed codes come back empty. The phrases are string
// literals, so the views handed out stay valid for the whole run.
constexpr std::pair<long, std::string_view> kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

} // namespace

// lower_bound gives the first entry whose code is not below `status`, which need not be equal,
// hence the second test. For 404 it lands on 404 and yields "Not Found"; for 306 it lands on 307
// and yields an empty view; for 599 it reaches the end, which has to be tested first because there
// is no entry there to read.
std::string_view reason_phrase(long status) {
    const auto found = std::lower_bound(std::begin(kPhrases), std::end(kPhrases), status,
                                        [](const std::pair<long, std::string_view>& entry,
                                           long code) { return entry.first < code; });
    return found != std::end(kPhrases) && found->first == status ? found->second
                                                                 : std::string_view{};
}

} // namespace tarn::platform::http
