#include "turns/queue/store_file.hpp"

#include "platform/json/strict_parse.hpp"

namespace tarn::turn_queue {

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
    auto parsed = json::parse_strict(text);
    if (!parsed) {
        return fail(parsed.error());
    }
    if (!parsed->is_object()) {
        return fail(json::mismatch(*parsed, "struct PersistedTurnQueues"));
    }
    PersistedTurnQueues saved;
    auto version = member(*parsed, "version", true);
    if (!version) {
        return fail(version.error());
    }
    auto version_value = json::read<std::uint32_t>(**version);
    if (!version_value) {
        return fail(version_value.error());
    }
    saved.version = *version_value;
    auto queues = member(*parsed, "queues", true);
    if (!queues) {
        return fail(queues.error());
    }
    auto queue_lists = json::read<ItemLists>(**queues);
    if (!queue_lists) {
        return fail(queue_lists.error());
    }
    saved.queues = std::move(*queue_lists);
    auto steers = member(*parsed, "pending_steers", false);
    if (!steers) {
        return fail(steers.error());
    }
    if (*steers != nullptr) {
        auto steer_lists = json::read<ItemLists>(**steers);
        if (!steer_lists) {
            return fail(steer_lists.error());
        }
        saved.pending_steers = std::move(*steer_lists);
    }
    return saved;
}

} // namespace tarn::turn_queue
