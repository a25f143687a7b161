/*
 * Parses JSON text strictly, insists on an object at the top level and then fills the requested
 * record type.
 */
#include "context_saver/records.hpp"

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::context_saver {

template <class T> Result<T> read_record(std::string_view text) {
    TARN_TRY(value, json::parse_strict(text));
    if (!value.is_object()) {
        return fail(json::mismatch(value, "a record"));
    }
    return json::read<T>(value);
}

// The template's body is visible only here, so a record type read from another source file needs
// an instantiation in this list to link.
template Result<InstalledContextSaverMetadata> read_record(std::string_view);
template Result<ContextSaverAggregateStats> read_record(std::string_view);
template Result<GainExportData> read_record(std::string_view);
template Result<GitHubReleaseResponse> read_record(std::string_view);
template Result<CountedHistories> read_record(std::string_view);

} // namespace tarn::context_saver
