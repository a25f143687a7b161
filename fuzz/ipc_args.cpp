// IPC arguments: a payload as the page sends it, decoded by key into records of every field
// kind, and the answer or rejection written as the bridge sends it back; also values holding
// any bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/shell/args.hpp"

namespace fuzz_ipc_args {

struct Item {
    std::string name;
    std::optional<std::int64_t> size;
    std::vector<std::string> tags;
};

struct Request {
    std::string id;
    std::optional<bool> enabled;
    std::uint16_t port = 0;
    double ratio = 0;
    std::vector<Item> items;
    std::map<std::string, std::int32_t> counts;
    std::optional<tarn::Json> extra;
};

} // namespace fuzz_ipc_args

TARN_JSON_RECORD(fuzz_ipc_args::Item, name, size, tags);
TARN_JSON_RECORD(fuzz_ipc_args::Request, id, enabled, port, ratio, items, counts, extra);

namespace {

using namespace fuzz_ipc_args;
using tarn::Json;
using tarn::Result;

template <class T> void answer(const Result<T>& decoded) {
    const Json reply = decoded ? tarn::json::write(*decoded) : Json(decoded.error());
    (void)tarn::to_json_text(reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Values made from text that never passed the JSON parser (file names, program output) may
    // hold any bytes.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    answer(tarn::json::read<Request>(Json{{"id", raw}, {"port", raw}}));
    answer(tarn::json::read<std::map<std::string, bool>>(Json{{raw, raw}}));

    Json payload = Json::parse(data, data + size, nullptr, false);
    if (payload.is_discarded()) {
        return 0;
    }
    answer(tarn::json::read<Request>(payload));
    const tarn::platform::shell::Args args(tarn::platform::shell::AppHandle(nullptr), "fuzz",
                                           tarn::platform::shell::Payload(std::move(payload)));
    answer(args.required<Request>("request"));
    answer(args.optional<std::vector<Item>>("items"));
    answer(args.required<std::string>("name"));
    answer(args.optional<std::uint8_t>("small"));
    answer(args.optional<std::int64_t>("large"));
    answer(args.optional<std::map<std::string, bool>>("flags"));
    return 0;
}
