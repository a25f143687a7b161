/*
 * Reads a date-time from left to right with one cursor, `at`, which digits and expect move forward
 * when they match and leave alone when they fail. read_rfc3339 takes the fixed-width date and time
 * first, then an optional fraction, then the required zone, and gives up at the first mismatch.
 * The zone offset is taken off at the end, so the result is in UTC.
 */
#include "jobs/scheduler/rfc3339.hpp"

#include <cstdint>

namespace tarn::jobs::scheduler {

namespace {

namespace chrono = std::chrono;

// Reads exactly `count` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

// Takes one character when it is among `allowed`; at the end of the text it answers false, so
// callers need no length check of their own.
bool expect(std::string_view text, std::size_t& at, std::string_view allowed) {
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos) {
        return false;
    }
    ++at;
    return true;
}

} // namespace

std::optional<Rfc3339Instant> read_rfc3339(std::string_view text) {
    std::size_t at = 0;
    const auto year = digits(text, at, 4);
    if (!year || !expect(text, at, "-")) {
        return std::nullopt;
    }
    const auto month = digits(text, at, 2);
    if (!month || !expect(text, at, "-")) {
        return std::nullopt;
    }
    const auto day = digits(text, at, 2);
    if (!day || !expect(text, at, "Tt ")) {
        return std::nullopt;
    }
    const auto hour = digits(text, at, 2);
    if (!hour || !expect(text, at, ":")) {
        return std::nullopt;
    }
    const auto minute = digits(text, at, 2);
    if (!minute || !expect(text, at, ":")) {
        return std::nullopt;
    }
    const auto second = digits(text, at, 2);
    if (!second) {
        return std::nullopt;
    }
    const chrono::year_month_day date{chrono::year(*year), chrono::month(*month),
                                      chrono::day(*day)};
    // ok() knows month lengths and leap years, so 2026-02-29 is refused here. Second 60 is let
    // through for leap seconds and lands on the next minute: 23:59:60 becomes 00:00:00 of the
    // following day.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    std::int64_t fraction_ns = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t count = 0;
        // The first digit is worth 100,000,000 ns and each later one a tenth of that, so ".123"
        // gives 123,000,000. After nine digits the scale is 0, and further digits are consumed
        // without adding anything.
        std::int64_t scale = 100000000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction_ns += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
            ++count;
        }
        if (count == 0) {
            return std::nullopt;
        }
    }
    chrono::minutes offset{0};
    // Nothing is left to do for "Z": expect has moved past it and the offset stays zero.
    if (expect(text, at, "Zz")) {
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        const auto offset_hours = digits(text, at, 2);
        if (!offset_hours || !expect(text, at, ":")) {
            return std::nullopt;
        }
        const auto offset_minutes = digits(text, at, 2);
        if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) {
            return std::nullopt;
        }
        offset = chrono::minutes(sign * (*offset_hours * 60 + *offset_minutes));
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // Local time is ahead of UTC for a positive offset, hence the minus: 10:15:02+02:00 has an
    // offset of 120 minutes and gives 08:15:02.
    return Rfc3339Instant{chrono::sys_days(date) + chrono::hours(*hour) + chrono::minutes(*minute) +
                              chrono::seconds(*second) - offset,
                          chrono::nanoseconds(fraction_ns)};
}

} // namespace tarn::jobs::scheduler
