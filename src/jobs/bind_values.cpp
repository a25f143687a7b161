#include "jobs/bind_values.hpp"

namespace tarn::jobs {

Status bind_texts(platform::sqlite::Statement& statement,
                  std::initializer_list<std::optional<std::string_view>> values) {
    int index = 1;
    for (const auto& value : values) {
        auto bound = value ? statement.bind_text(index, *value) : statement.bind_null(index);
        if (!bound) {
            return bound;
        }
        ++index;
    }
    return {};
}

} // namespace tarn::jobs
