#include "platform/json/strict_parse.hpp"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tarn::json {

namespace {

struct DuplicateKey {
    std::string key;
};

} // namespace

Result<Json> parse_strict(std::string_view text) {
    std::vector<std::set<std::string, std::less<>>> open_objects;
    auto track_keys = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second) {
                throw DuplicateKey{parsed.get<std::string>()};
            }
            break;
        default:
            break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), track_keys);
    } catch (const DuplicateKey& duplicate) {
        return fail(fmt::format("duplicate field `{}`", duplicate.key));
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

} // namespace tarn::json
