#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json/strict_parse.hpp"

namespace tarn::json {

// Builds the value a parse's events describe, refusing arrays and objects nested deeper than
// kMaxNesting. nlohmann's own builders look each key up among the earlier keys of an ordered
// object and, with a callback, scan the parent of every closed array or object: n members cost
// n² steps. Here a member is appended, and an ordered object's repeated keys are found by a sort
// when it closes. The callback, when there is one, sees every event with the depth and value
// J::parse gives it; answering false leaves that value (or key's member) out, as J::parse does.
template <class J> class TreeBuilder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    TreeBuilder(J& root, const typename J::parser_callback_t& callback)
        : root_(root), callback_(callback) {}

    bool null() { return add(J(nullptr)); }
    bool boolean(bool value) { return add(J(value)); }
    bool number_integer(number_integer_t value) { return add(J(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(J(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(J(value)); }
    bool string(string_t& value) { return add(J(value)); }
    bool binary(binary_t& value) { return add(J(std::move(value))); }

    bool key(string_t& key) {
        Open& object = open_.back();
        object.key = key;
        object.key_kept = true;
        if (callback_) {
            J parsed(key);
            object.key_kept = observe(Event::key, parsed);
        }
        return true;
    }

    bool start_object(std::size_t) { return start(J::object(), Event::object_start); }
    bool start_array(std::size_t) { return start(J::array(), Event::array_start); }

    bool end_object() {
        if constexpr (kAppendsMembers) {
            if (open_.back().kept) {
                merge_repeated_keys(open_.back().value);
            }
        }
        return end(Event::object_end);
    }
    bool end_array() { return end(Event::array_end); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // 406: a number beyond the range of a double.
        error_ = ParseError{error.id == 406 ? ParseFault::NumberTooLarge : ParseFault::Syntax,
                            error.what()};
        return false;
    }

    const std::optional<ParseError>& error() const { return error_; }

private:
    using Event = typename J::parse_event_t;
    using Object = typename J::object_t;
    // An ordered object is a vector of its members.
    using Members = std::vector<typename Object::value_type>;
    static constexpr bool kAppendsMembers = std::is_base_of_v<Members, Object>;

    // An array or object being read; what it holds is moved into its parent when it closes.
    struct Open {
        J value;
        bool kept = true;
        // In an object: the last key read, and whether the member it names is kept.
        string_t key;
        bool key_kept = true;
    };

    // The depth J::parse gives: how many arrays and objects are open outside the event's value.
    bool observe(Event event, J& parsed) {
        return !callback_ || callback_(static_cast<int>(open_.size()), event, parsed);
    }

    // Whether the innermost open array or object keeps a value that comes now.
    bool keeps_next() const {
        if (open_.empty()) {
            return true;
        }
        const Open& parent = open_.back();
        return parent.kept && (parent.value.is_array() || parent.key_kept);
    }

    bool add(J parsed) {
        if (observe(Event::value, parsed)) {
            place(std::move(parsed));
        }
        return true;
    }

    void place(J&& parsed) {
        if (open_.empty()) {
            root_ = std::move(parsed);
            return;
        }
        Open& parent = open_.back();
        if (!keeps_next()) {
            return;
        }
        if (parent.value.is_array()) {
            parent.value.template get_ref<typename J::array_t&>().push_back(std::move(parsed));
            return;
        }
        auto& members = parent.value.template get_ref<Object&>();
        if constexpr (kAppendsMembers) {
            static_cast<Members&>(members).emplace_back(std::move(parent.key), std::move(parsed));
        } else {
            members.insert_or_assign(std::move(parent.key), std::move(parsed));
        }
    }

    bool start(J empty, Event event) {
        if (open_.size() >= kMaxNesting) {
            error_ = ParseError{ParseFault::TooDeep,
                                fmt::format("JSON nested deeper than {} levels", kMaxNesting)};
            return false;
        }
        J discarded(J::value_t::discarded);
        const bool kept = observe(event, discarded) && keeps_next();
        open_.push_back({std::move(empty), kept, {}, true});
        return true;
    }

    bool end(Event event) {
        Open closed = std::move(open_.back());
        open_.pop_back();
        if (closed.kept && observe(event, closed.value)) {
            place(std::move(closed.value));
        }
        return true;
    }

    // A key given twice keeps its first place and its last value, as J's operator[] leaves it.
    void merge_repeated_keys(J& object) {
        auto& members = static_cast<Members&>(object.template get_ref<Object&>());
        if (members.size() < 2) {
            return;
        }
        by_key_.resize(members.size());
        std::iota(by_key_.begin(), by_key_.end(), std::size_t{0});
        std::sort(by_key_.begin(), by_key_.end(), [&members](std::size_t a, std::size_t b) {
            const int order = members[a].first.compare(members[b].first);
            return order < 0 || (order == 0 && a < b);
        });
        std::vector<bool> dropped;
        for (std::size_t first = 0, last = 0; first < by_key_.size(); first = last) {
            last = first + 1;
            while (last < by_key_.size() &&
                   members[by_key_[last]].first == members[by_key_[first]].first) {
                ++last;
            }
            if (last - first == 1) {
                continue;
            }
            dropped.resize(members.size());
            members[by_key_[first]].second = std::move(members[by_key_[last - 1]].second);
            for (std::size_t i = first + 1; i < last; ++i) {
                dropped[by_key_[i]] = true;
            }
        }
        if (dropped.empty()) {
            return;
        }
        Members kept;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (!dropped[i]) {
                kept.emplace_back(members[i].first, std::move(members[i].second));
            }
        }
        members.swap(kept);
    }

    J& root_;
    const typename J::parser_callback_t& callback_;
    std::vector<Open> open_;
    std::optional<ParseError> error_;
    // Scratch for merge_repeated_keys, kept between objects.
    std::vector<std::size_t> by_key_;
};

} // namespace tarn::json
