#include "platform/http/client.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <mutex>

#include <fmt/format.h>

namespace tarn::platform::http {

namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

size_t collect_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Called once per header line; a new status line (redirect, 100 Continue) starts over.
size_t collect_header(char* data, size_t size, size_t count, void* target) {
    auto& headers = *static_cast<std::vector<Header>*>(target);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

void set_method(CURL* curl, const Request& request) {
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    const bool sends_body = !request.body.empty() || request.method == "POST" ||
                            request.method == "PUT" || request.method == "PATCH";
    if (sends_body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
}

} // namespace

struct Client::Handle {
    CURL* curl;
    ~Handle() { curl_easy_cleanup(curl); }
};

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& header : headers) {
        if (same_name(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

Client::Client() {
    init_curl_once();
    if (CURL* curl = curl_easy_init()) {
        handle_ = std::make_unique<Handle>(curl);
    }
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<Response> Client::send(const Request& request) {
    if (!handle_) {
        return fail(
            fmt::format("{} {} failed: libcurl could not start", request.method, request.url));
    }
    CURL* curl = handle_->curl;
    curl_easy_reset(curl); // keeps the connection cache

    Response response;
    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    bool expect_set = false;
    for (const auto& header : request.headers) {
        headers.add(header.name + ": " + header.value);
        expect_set = expect_set || same_name(header.name, "Expect");
    }
    if (!expect_set) {
        headers.add("Expect:"); // no 100-continue round trip before the body
    }

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    set_method(curl, request);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        return fail(fmt::format("{} {} failed: {}", request.method, request.url,
                                error_text[0] != '\0' ? error_text : curl_easy_strerror(code)));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

} // namespace tarn::platform::http
