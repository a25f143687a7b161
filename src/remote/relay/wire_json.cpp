/*
 * Parses JSON text while following the parser's events, and stops it when a known member repeats
 * or nesting goes too deep. parse_wire_json hands each event to a ShapeTracker, whose stack
 * mirrors the open arrays and objects and pairs each with its WireShape. The shapes steer only
 * these two checks and do not reject a value of the wrong type. Callers find that out afterwards,
 * when they open a parsed record with RecordMembers and fetch its members by index.
 */
#include "remote/relay/wire_json.hpp"

#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "platform/json/record.hpp"
#include "platform/json/strict_parse.hpp"

namespace tarn::remote::relay {

namespace {

// Thrown from inside the parser callback to end parsing early; parse_wire_json catches it and
// returns the message as an ordinary error.
struct Stop {
    std::string message;
};

// An open array or object while the text is read; a null shape marks what no record knows.
struct Open {
    const WireShape* shape = nullptr;
    bool skipped = false;
    bool array = false;
    // Position of the next element, used for arrays only.
    std::size_t index = 0;
    std::set<std::string, std::less<>> seen;
    // In an object: the shape of the value that follows the last key.
    const WireShape* next = nullptr;
    bool next_skipped = false;
};

// Replaces a null shape wherever one is looked up, so the tracker can read a shape's kind without
// a null check.
const WireShape kAny{};

class ShapeTracker {
public:
    explicit ShapeTracker(const WireShape& top) : top_(top) {}

    bool on_event(Json::parse_event_t event, const Json& parsed) {
        switch (event) {
        case Json::parse_event_t::key:
            on_key(parsed.get<std::string>());
            break;
        case Json::parse_event_t::object_start:
            open(false);
            break;
        case Json::parse_event_t::array_start:
            open(true);
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            close();
            break;
        case Json::parse_event_t::value:
            // Scalars never reach child(), so they advance the index here: in [1, {…}] the object
            // is then matched with member 1, not member 0.
            if (!stack_.empty() && stack_.back().array) {
                ++stack_.back().index;
            }
            break;
        }
        // True keeps the value; false would make the parser discard it.
        return true;
    }

private:
    void on_key(const std::string& key) {
        Open& object = stack_.back();
        // Default for objects without known members: the value may be anything and still counts
        // towards the depth, unless the object itself is skipped, which its contents inherit.
        object.next = &kAny;
        object.next_skipped = object.skipped;
        if (object.skipped || object.shape->kind != WireShape::Kind::Record) {
            return;
        }
        for (const auto& member : object.shape->members) {
            if (member.key == key) {
                if (!object.seen.insert(key).second) {
                    throw Stop{fmt::format("duplicate field `{}`", key)};
                }
                object.next = member.shape ? member.shape : &kAny;
                return;
            }
        }
        // A key the record does not know may repeat, and all that lies inside its value is exempt
        // from both checks.
        object.next_skipped = true;
    }

    // The shape of the value that starts now, and whether no record knows it.
    std::pair<const WireShape*, bool> child() {
        if (stack_.empty()) {
            return {&top_, false};
        }
        Open& parent = stack_.back();
        if (!parent.array) {
            return {parent.next, parent.next_skipped};
        }
        const std::size_t position = parent.index++;
        if (parent.skipped) {
            return {&kAny, true};
        }
        if (parent.shape->kind == WireShape::Kind::List) {
            return {parent.shape->element ? parent.shape->element : &kAny, false};
        }
        // The array form of a record takes its shapes by position. Surplus elements are let
        // through here as any value; RecordMembers::open reports the wrong length.
        if (parent.shape->kind == WireShape::Kind::Record &&
            position < parent.shape->members.size()) {
            const WireShape* shape = parent.shape->members[position].shape;
            return {shape ? shape : &kAny, false};
        }
        return {&kAny, false};
    }

    void open(bool array) {
        // Must come before the push, while the top of the stack is still the parent.
        auto [shape, skipped] = child();
        // The 127th counted level still opens and the 128th throws. Skipped levels are pushed too,
        // so that each close() finds its own entry.
        if (!skipped && ++depth_ > kMaxWireNesting) {
            throw Stop{"recursion limit exceeded"};
        }
        Open opened;
        opened.shape = shape;
        opened.skipped = skipped;
        opened.array = array;
        stack_.push_back(std::move(opened));
    }

    void close() {
        if (!stack_.back().skipped) {
            --depth_;
        }
        stack_.pop_back();
    }

    const WireShape& top_;
    std::vector<Open> stack_;
    std::size_t depth_ = 0;
};

} // namespace

Result<Json> parse_wire_json(std::string_view text, const WireShape& shape) {
    ShapeTracker tracker(shape);
    auto track = [&tracker](int, Json::parse_event_t event, Json& parsed) {
        return tracker.on_event(event, parsed);
    };
    try {
        auto parsed = json::parse_bounded<Json>(text, {}, track);
        if (!parsed) {
            return fail(std::move(parsed.error().message));
        }
        return std::move(*parsed);
    } catch (const Stop& stop) {
        return fail(stop.message);
    }
}

// The result points at `value` and views `keys`, so both must outlive it.
Result<RecordMembers> RecordMembers::open(const Json& value, std::string_view name,
                                          std::span<const std::string_view> keys) {
    if (value.is_object()) {
        return RecordMembers(value, keys);
    }
    if (value.is_array()) {
        if (value.size() != keys.size()) {
            return fail(fmt::format("invalid length {}, expected struct {} with {} elements",
                                    value.size(), name, keys.size()));
        }
        return RecordMembers(value, keys);
    }
    return fail(json::mismatch(value, fmt::format("struct {}", name)));
}

const Json* RecordMembers::find(std::size_t index) const {
    if (value_->is_array()) {
        // In range for each index below keys_.size(), because open() accepted only an array of
        // that length.
        return &(*value_)[index];
    }
    auto found = value_->find(keys_[index]);
    return found == value_->end() ? nullptr : &*found;
}

const Json* RecordMembers::find_set(std::size_t index) const {
    const Json* value = find(index);
    return value == nullptr || value->is_null() ? nullptr : value;
}

Result<const Json*> RecordMembers::required(std::size_t index) const {
    const Json* value = find(index);
    // A member given as null counts as present; find_set is the one that treats null as missing.
    if (value == nullptr) {
        return fail(fmt::format("missing field `{}`", keys_[index]));
    }
    return value;
}

} // namespace tarn::remote::relay
