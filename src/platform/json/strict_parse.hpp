#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

// Reading JSON text that comes from outside: the page, the MCP endpoint, network answers and the
// files the application keeps.
namespace tarn::json {

// Arrays and objects nest at most this deep. Deeper text is refused while it is read, so no value
// is ever built that deep: copying, writing and destroying a parsed value recurse at most this far.
inline constexpr std::size_t kMaxNesting = 512;
// Longer text is refused before it is read, unless the caller allows more or less.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024 * 1024;

struct ParseBounds {
    std::size_t max_bytes = kMaxTextBytes;
};

enum class ParseFault {
    Syntax,
    TooDeep,
    TooLarge,
    // Well-formed, but a number does not fit a double (1e400).
    NumberTooLarge,
    // Well-formed, but one object gives a key twice (parse_unique only).
    DuplicateKey,
};

struct ParseError {
    ParseFault fault;
    std::string message;

    // Callers that need only the sentence take the error as a Result's text.
    operator std::string() const& { return message; }
    operator std::string() && { return std::move(message); }
};

template <class J> using ParseResult = std::expected<J, ParseError>;

// Parses one JSON value that may be surrounded by white space only, nested at most kMaxNesting
// deep, from at most `bounds.max_bytes` of text. A key given twice keeps its last value. A string
// that is not well-formed UTF-16 (an escaped lone surrogate) reads with U+FFFD in its place.
// `callback` (optional) sees every parse event as in J::parse; it may throw to stop the parse,
// its exception then leaves this function. An object of n members takes about n log n steps.
template <class J = Json>
ParseResult<J> parse_bounded(std::string_view text, ParseBounds bounds = {},
                             const typename J::parser_callback_t& callback = nullptr);

// The same, except that a key given twice in one object is an error ("duplicate field `key`").
ParseResult<Json> parse_unique(std::string_view text, ParseBounds bounds = {});

// parse_unique for callers that need only the error's sentence.
Result<Json> parse_strict(std::string_view text, ParseBounds bounds = {});

} // namespace tarn::json
