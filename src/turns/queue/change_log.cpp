/*
 * Turns changes of a conversation's saved lists into log lines and plays such lines back onto the
 * store they follow. Items that were there before are written as positions in the old lists, so a
 * line has meaning only against the exact state that the line before it left. That is why replay
 * goes strictly in order, stops at the first line that fails, and first compares the header's
 * digest with the store text. Writing goes through change_between and then render_change; replay
 * undoes this line by line in apply_change.
 */
#include "turns/queue/change_log.hpp"

#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::turns::queue {

namespace {

using Items = std::vector<TurnQueueItem>;

// The conversation's saved items in entry order: its queue, then its steers.
template <class List>
std::vector<const TurnQueueItem*> saved_items(const List& queued, const List& steers) {
    // Holds pointers into both lists, which must stay unchanged while the result is in use. With
    // three queued items and two steers, the steers have positions 3 and 4.
    std::vector<const TurnQueueItem*> items;
    items.reserve(queued.size() + steers.size());
    for (const auto& item : queued) {
        items.push_back(&item);
    }
    for (const auto& item : steers) {
        items.push_back(&item);
    }
    return items;
}

// Positions one after another are written as their run, [first, last]: a change to a long list
// then writes about as much as the change itself.
Json write_entries(const std::vector<ChangedEntry>& entries) {
    Json list = Json::array();
    // The run still open. Positions 0, 1, 2, 5, then a new item, then 6 are written as [0,2], 5,
    // the item, 6.
    std::optional<std::pair<std::size_t, std::size_t>> run;
    const auto end_run = [&] {
        if (run) {
            list.push_back(run->first == run->second ? Json(run->first)
                                                     : Json::array({run->first, run->second}));
            run.reset();
        }
    };
    for (const auto& entry : entries) {
        if (const auto* position = std::get_if<std::size_t>(&entry)) {
            // Only a step up by exactly one extends a run, so reordered positions such as 3, 2
            // stay two single numbers.
            if (run && run->second + 1 == *position) {
                run->second = *position;
            } else {
                end_run();
                run.emplace(*position, *position);
            }
        } else {
            end_run();
            list.push_back(json::write(std::get<TurnQueueItem>(entry)));
        }
    }
    // Without this, a run that reaches the end of the list would be lost.
    end_run();
    return list;
}

// Positions run from 0 to count - 1, so a conversation with no items before accepts none.
Status check_position(std::size_t position, std::size_t count) {
    if (position >= count) {
        return fail(fmt::format("no item {} before the change", position));
    }
    return {};
}

Result<Items> read_entries(const Json& record, const char* key,
                           const std::vector<const TurnQueueItem*>& before) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_array()) {
        return fail(fmt::format("`{}` is not a list", key));
    }
    Items items;
    for (const auto& entry : *found) {
        // Negative and fractional numbers are not unsigned and end up at the item reader below.
        if (entry.is_number_unsigned()) {
            const auto position = entry.get<std::size_t>();
            TARN_CHECK(check_position(position, before.size()));
            // Copied, not moved: `before` points into the live store, which must stay whole in
            // case a later entry fails, and both lists are read from it.
            items.push_back(*before[position]);
        } else if (entry.is_array()) {
            if (entry.size() != 2 || !entry[0].is_number_unsigned() ||
                !entry[1].is_number_unsigned() ||
                entry[0].get<std::size_t>() > entry[1].get<std::size_t>()) {
                return fail(fmt::format("`{}` holds a run that is not [first, last]", key));
            }
            // Checking the last position covers the whole run, since the first is not above it. It
            // also refuses a huge run before anything is copied and keeps the loop counter from
            // wrapping.
            const auto last = entry[1].get<std::size_t>();
            TARN_CHECK(check_position(last, before.size()));
            for (auto position = entry[0].get<std::size_t>(); position <= last; ++position) {
                items.push_back(*before[position]);
            }
        } else {
            TARN_TRY(item, json::read<TurnQueueItem>(entry));
            items.push_back(std::move(item));
        }
    }
    return items;
}

// A conversation with an empty list gets no key at all, so the maps never gain empty lists here.
void store_list(std::map<std::string, Items>& lists, const std::string& conversation, Items items) {
    if (items.empty()) {
        lists.erase(conversation);
    } else {
        lists[conversation] = std::move(items);
    }
}

Status apply_change(std::string_view line, PersistedTurnQueues& saved) {
    TARN_TRY(record, json::parse_strict(line));
    if (!record.is_object() || !record.contains("conversation") ||
        !record["conversation"].is_string()) {
        return fail("no conversation");
    }
    const auto conversation = record["conversation"].get<std::string>();
    static const Items kNone;
    // Looked up with find, because operator[] would add an empty list for an unknown conversation
    // even when the line then fails.
    const auto queued = saved.queues.find(conversation);
    const auto steers = saved.pending_steers.find(conversation);
    const auto before = saved_items(queued == saved.queues.end() ? kNone : queued->second,
                                    steers == saved.pending_steers.end() ? kNone : steers->second);
    // Both lists are read before either is stored. A bad second list thus changes nothing, and
    // `before` still points at live items while it is in use.
    TARN_TRY(new_queued, read_entries(record, "queued", before));
    TARN_TRY(new_steers, read_entries(record, "pending_steers", before));
    store_list(saved.queues, conversation, std::move(new_queued));
    store_list(saved.pending_steers, conversation, std::move(new_steers));
    return {};
}

std::optional<std::string> header_digest(std::string_view line) {
    const auto header = json::parse_strict(line);
    if (!header || !header->is_object() || !header->contains("after") ||
        !(*header)["after"].is_string()) {
        return std::nullopt;
    }
    return (*header)["after"].get<std::string>();
}

} // namespace

std::optional<ConversationChange> change_between(const std::string& conversation_id,
                                                 const ConversationTurnState* before,
                                                 const ConversationTurnState& after) {
    static const std::deque<TurnQueueItem> kNone;
    const auto& old_queued = before ? before->queued : kNone;
    const auto& old_steers = before ? before->pending_steers : kNone;
    // Only the two saved lists are compared; a change elsewhere in the state yields no record.
    if (old_queued == after.queued && old_steers == after.pending_steers) {
        return std::nullopt;
    }
    const auto old_items = saved_items(old_queued, old_steers);
    // Maps an id to every position that has it, as ids are not assumed unique here. The keys are
    // views of the ids in `before`, so nothing is copied.
    std::unordered_multimap<std::string_view, std::size_t> positions;
    for (std::size_t position = 0; position < old_items.size(); ++position) {
        positions.emplace(old_items[position]->id, position);
    }
    const auto entries = [&](const std::deque<TurnQueueItem>& list) {
        std::vector<ChangedEntry> changed;
        changed.reserve(list.size());
        for (const auto& item : list) {
            auto [first, last] = positions.equal_range(item.id);
            // A matching id is not enough: the whole item must be equal, or it is written in full.
            // From queue A, B and steer C to queue B, edited A and steer C, the queue becomes 1
            // and the edited item, and the steers become 2.
            while (first != last && !(*old_items[first->second] == item)) {
                ++first;
            }
            if (first != last) {
                changed.emplace_back(first->second);
            } else {
                changed.emplace_back(item);
            }
        }
        return changed;
    };
    return ConversationChange{conversation_id, entries(after.queued),
                              entries(after.pending_steers)};
}

// The digest covers the exact bytes, so even a change of spacing in the store text makes the log
// stale.
std::string render_log_header(std::string_view store_text) {
    return Json{{"after", platform::crypto::sha256_hex(store_text)}}.dump() + "\n";
}

Result<std::string> render_change(const ConversationChange& change) {
    Json record = Json::object();
    record["conversation"] = change.conversation;
    record["queued"] = write_entries(change.queued);
    record["pending_steers"] = write_entries(change.pending_steers);
    try {
        // Dumping escapes line breaks inside strings, so the one added here is the only one and
        // marks the record as complete.
        return record.dump() + "\n";
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

ReplayedLog replay_change_log(std::string_view log_text, std::string_view store_text,
                              PersistedTurnQueues& saved) {
    ReplayedLog replayed;
    // In "h\nc1\nc" the last line break is at index 4 and the size is 6, which is more than 5, so
    // the tail is torn. An empty log is not torn and returns with nothing applied.
    const auto complete = log_text.rfind('\n');
    replayed.torn_tail = log_text.size() > (complete == std::string_view::npos ? 0 : complete + 1);
    if (complete == std::string_view::npos) {
        return replayed;
    }
    std::string_view lines = log_text.substr(0, complete + 1);
    // Must be called only while `lines` is not empty. The text was cut just after a line break, so
    // one is always found and the prefix removed stays in range.
    const auto next_line = [&] {
        const auto end = lines.find('\n');
        const auto line = lines.substr(0, end);
        lines.remove_prefix(end + 1);
        return line;
    };
    const auto digest = header_digest(next_line());
    if (!digest) {
        replayed.damage = "line 1: no log header";
        return replayed;
    }
    // Checked before any line is applied, since positions taken from another store text could pick
    // the wrong items without an error.
    if (*digest != platform::crypto::sha256_hex(store_text)) {
        replayed.stale = true;
        return replayed;
    }
    for (std::size_t number = 2; !lines.empty(); ++number) {
        if (auto applied = apply_change(next_line(), saved); !applied) {
            // Changes applied so far stay in `saved`. Later lines can't be tried, as their
            // positions count on the state this one would have left.
            replayed.damage = fmt::format("line {}: {}", number, applied.error());
            return replayed;
        }
        ++replayed.applied;
    }
    return replayed;
}

} // namespace tarn::turns::queue
