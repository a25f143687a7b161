#pragma once

#include <cstddef>

namespace tarn::platform::text {

// Room write_shortest_double needs at most: sign, 17 digits, point, "e-308", or ".0".
inline constexpr std::size_t kShortestDoubleRoom = 25;

// What becomes of a text that has only digits, such as "100": kept, or given ".0" for readers
// that tell floats from integers by their text.
enum class DigitsOnly { Keep, MarkAsFloat };

// Writes the shortest text that reads back as `value` (finite), laid out as std::to_chars lays
// out a double: fixed or scientific notation, whichever is shorter, fixed on a tie; answers the
// end. About twice as fast as std::to_chars, which matters when a reply holds many numbers.
char* write_shortest_double(double value, char* at, DigitsOnly digits_only = DigitsOnly::Keep);

} // namespace tarn::platform::text
