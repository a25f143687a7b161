/*
 * Builds nested JSON text in a loop rather than by recursion, so depth costs memory but no stack.
 */
#include "support/deep_json.hpp"

namespace tarn::testing {

std::string nested_json(std::size_t depth, Nesting nesting, std::string_view leaf) {
    const std::string_view open = nesting == Nesting::Arrays ? "[" : R"({"a":)";
    const char close = nesting == Nesting::Arrays ? ']' : '}';
    std::string text;
    // Three objects around "0" take 3 * (5 + 1) + 1 = 19 bytes.
    text.reserve(depth * (open.size() + 1) + leaf.size());
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += leaf;
    text.append(depth, close);
    return text;
}

} // namespace tarn::testing
