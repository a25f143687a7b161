#include "turns/queue/store_file.hpp"

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::turns::queue {

namespace {

using ItemLists = std::map<std::string, std::vector<TurnQueueItem>>;

Result<const Json*> member(const Json& object, const char* key, bool required) {
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required) {
            return fail(fmt::format("missing field `{}`", key));
        }
        return nullptr;
    }
    return &*found;
}

} // namespace

Result<std::string> render_store_file(const PersistedTurnQueues& saved) {
    Json file = Json::object();
    file["version"] = saved.version;
    file["queues"] = json::write(saved.queues);
    file["pending_steers"] = json::write(saved.pending_steers);
    try {
        return file.dump(2);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

Result<PersistedTurnQueues> parse_store_file(std::string_view text) {
    TARN_TRY(parsed, json::parse_strict(text));
    if (!parsed.is_object()) {
        return fail(json::mismatch(parsed, "struct PersistedTurnQueues"));
    }
    PersistedTurnQueues saved;
    TARN_TRY(version, member(parsed, "version", true));
    TARN_TRY(version_value, json::read<std::uint32_t>(*version));
    saved.version = version_value;
    TARN_TRY(queues, member(parsed, "queues", true));
    TARN_TRY(queue_lists, json::read<ItemLists>(*queues));
    saved.queues = std::move(queue_lists);
    TARN_TRY(steers, member(parsed, "pending_steers", false));
    if (steers != nullptr) {
        TARN_TRY(steer_lists, json::read<ItemLists>(*steers));
        saved.pending_steers = std::move(steer_lists);
    }
    return saved;
}

} // namespace tarn::turns::queue
