/*
 * Cleans single fields of search sources so that text from pages and backends fits the record's
 * limits and formats. Lengths are counted in UTF-8 characters, not bytes, and cuts fall between
 * characters. The normalizers trim and check a value and rewrite it into one form, or answer
 * nothing, which callers take as the field being absent. The date normalizer reads fixed
 * positions, then an optional fraction and a required zone, and converts to UTC.
 */
#include "web/search/source_fields.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::web::search {

namespace {

// The byte length of the first `count` characters.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Both bounds matter: a text shorter than count ends at its own size, and next_utf8_char is
    // not called on an empty rest.
    for (std::size_t seen = 0; seen < count && at < text.size(); ++seen) {
        at += platform::text::next_utf8_char(text.substr(at)).length;
    }
    return at;
}

// Reads exactly the given number of digits at a fixed place and leaves value alone on failure. The
// digit check is needed because from_chars would take a minus sign or stop early at a letter;
// callers ask for at most four digits, so int cannot overflow.
bool read_number(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    if (at + digits > text.size()) {
        return false;
    }
    const auto part = text.substr(at, digits);
    for (const char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    std::from_chars(part.data(), part.data() + part.size(), value);
    return true;
}

} // namespace

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        at += platform::text::next_utf8_char(text.substr(at)).length;
    }
    return count;
}

std::string truncate_web_source_field(std::string_view text, std::size_t max_chars) {
    if (character_count(text) <= max_chars) {
        return std::string(text);
    }
    // Three places are kept for the dots: 12 characters under a limit of 10 keep 7 and come out as
    // 10. Trimming the cut end may make it shorter.
    const std::size_t keep = max_chars >= 3 ? max_chars - 3 : 0;
    const auto kept =
        platform::text::trim_trailing_unicode_whitespace(text.substr(0, prefix_bytes(text, keep)));
    return std::string(kept) + "...";
}

std::optional<std::string> normalize_source_type(std::string_view text) {
    const std::string value =
        platform::text::ascii_lower(platform::text::trim_unicode_whitespace(text));
    if (value.empty()) {
        return std::nullopt;
    }
    if (value == "article" || value == "profile" || value == "book") {
        return "article";
    }
    if (value == "product") {
        return "product";
    }
    if (value == "place" || value == "business.business") {
        return "place";
    }
    if (value.starts_with("video")) {
        return "video";
    }
    if (value.starts_with("image")) {
        return "image";
    }
    if (value == "website" || value == "webpage") {
        return "other";
    }
    // An unknown type gives nothing, whereas a plain website is known and gives "other".
    return std::nullopt;
}

std::optional<std::string> normalize_search_lens_image_url(std::string_view text,
                                                           const platform::url::Url* base) {
    const auto trimmed = platform::text::trim_unicode_whitespace(text);
    if (trimmed.empty() || character_count(trimmed) > kSourceUrlLimit) {
        return std::nullopt;
    }
    auto url = platform::url::parse(trimmed);
    // An absolute address parses alone; the base is used only when that fails, as with
    // "/img/a.png".
    if (!url && base != nullptr) {
        url = platform::url::resolve(*base, trimmed);
    }
    if (!url || (url->scheme != "http" && url->scheme != "https")) {
        return std::nullopt;
    }
    return platform::url::serialize(*url);
}

std::optional<std::string> normalize_published_at(std::string_view text) {
    const auto value = platform::text::trim_unicode_whitespace(text);
    if (value.empty() || character_count(value) > kPublishedAtLimit) {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The short-circuit order matters: the test for 19 characters stands before the first direct
    // index. The separators sit at 4, 7, 10, 13 and 16.
    if (!read_number(value, 0, 4, year) || value.size() < 19 || value[4] != '-' ||
        !read_number(value, 5, 2, month) || value[7] != '-' || !read_number(value, 8, 2, day) ||
        (value[10] != 'T' && value[10] != 't' && value[10] != ' ') ||
        !read_number(value, 11, 2, hour) || value[13] != ':' ||
        !read_number(value, 14, 2, minute) || value[16] != ':' ||
        !read_number(value, 17, 2, second)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    long long nanos = 0;
    if (at < value.size() && value[at] == '.') {
        std::size_t digits = 0;
        // Digits past the ninth are stepped over but not stored, so a long fraction is cut, not
        // rounded.
        for (++at; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at, ++digits) {
            if (digits < 9) {
                nanos = nanos * 10 + (value[at] - '0');
            }
        }
        if (digits == 0) {
            return std::nullopt;
        }
        // Scales to nanoseconds: ".5" is read as 5 and takes eight more zeros, giving 500,000,000.
        for (; digits < 9; ++digits) {
            nanos *= 10;
        }
    }
    int offset_minutes = 0;
    if (at < value.size() && (value[at] == 'Z' || value[at] == 'z')) {
        ++at;
    } else if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        int offset_hour = 0, offset_minute = 0;
        if (!read_number(value, at + 1, 2, offset_hour) || at + 3 >= value.size() ||
            value[at + 3] != ':' || !read_number(value, at + 4, 2, offset_minute) ||
            offset_hour > 23 || offset_minute > 59) {
            return std::nullopt;
        }
        // Signed minutes east of UTC: "-05:30" gives -330.
        offset_minutes = (value[at] == '-' ? -1 : 1) * (offset_hour * 60 + offset_minute);
        at += 6;
    } else {
        // Without a zone the instant is unknown, so there is no value.
        return std::nullopt;
    }
    using namespace std::chrono;
    // The chrono types are qualified because the local ints year, month and day hide their names.
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // at must have reached the end, which refuses trailing text. ok() refuses days such as 30
    // February, and a leap second written as 60 is refused too.
    if (at != value.size() || !date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Subtracting the offset gives UTC: 01:30 at +02:00 becomes 23:30 on the day before.
    const auto utc =
        sys_days{date} + hours{hour} + minutes{minute} + seconds{second} - minutes{offset_minutes};
    // floor goes to the earlier day also before 1970, where plain truncation would leave a
    // negative time of day.
    const auto utc_day = floor<days>(utc);
    const year_month_day utc_date{utc_day};
    const hh_mm_ss time{utc - utc_day};
    std::string fraction;
    if (nanos != 0) {
        // Takes the shortest of 3, 6 or 9 digits that loses nothing: 500,000,000 gives ".500" and
        // 123,456,000 gives ".123456".
        fraction = nanos % 1'000'000 == 0 ? fmt::format(".{:03}", nanos / 1'000'000)
                   : nanos % 1'000 == 0   ? fmt::format(".{:06}", nanos / 1'000)
                                          : fmt::format(".{:09}", nanos);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", int(utc_date.year()),
                       unsigned(utc_date.month()), unsigned(utc_date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), fraction);
}

} // namespace tarn::web::search
