/*
 * Turns a code-map element and, by recursion, its nested elements into one JSON object.
 */
#include "workspace/scan/records.hpp"

namespace tarn::json {

Json Codec<workspace::scan::ContextScoutCodeElement>::write(
    const workspace::scan::ContextScoutCodeElement& element) {
    // Starting from an explicit array gives an element without children an empty list.
    Json children = Json::array();
    for (const auto& child : element.children) {
        children.push_back(write(child));
    }
    // A missing signature is still written, as null, so the keys are the same for any element.
    return Json{{"type", element.type},
                {"name", element.name},
                {"signature", element.signature ? Json(*element.signature) : Json(nullptr)},
                {"startLine", element.start_line},
                {"endLine", element.end_line},
                {"startColumn", element.start_column},
                {"endColumn", element.end_column},
                {"children", std::move(children)}};
}

} // namespace tarn::json
