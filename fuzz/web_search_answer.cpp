// What a search backend (the local Web Search service or the hosted search API) may answer. An
// answer that reads is listed, written back and read again: it must come back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/search/answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::web::search;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto answer = read_search_answer(body, "Search response parse failed");
    if (!answer) {
        return 0;
    }
    (void)search_results(*answer);
    const auto again = read_search_answer(tarn::to_json_text(*answer), "again");
    if (!again || *again != *answer) {
        std::abort();
    }
    return 0;
}
