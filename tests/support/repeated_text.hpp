#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::testing {

// `piece` written `times` times in a row.
inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

} // namespace tarn::testing
