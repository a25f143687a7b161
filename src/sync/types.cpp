/*
 * Translates the two sync enums to and from their JSON names. Both directions use the same arrays,
 * with the enumerator's number as the index, so writing and reading cannot drift apart.
 */
#include "sync/types.hpp"
#include "platform/json/variant.hpp"
#include "platform/try.hpp"

#include <array>

#include <fmt/format.h>

namespace tarn::sync {

namespace {

// The order must follow the enumerators: Upsert is 0 and so "upsert", Delete is 1 and so "delete".
constexpr std::array<std::string_view, 2> kOperationNames = {"upsert", "delete"};
constexpr std::array<std::string_view, 2> kManifestKindNames = {"snapshot", "delta"};

} // namespace

std::string_view operation_name(SyncChangeOperation op) {
    // The index is not checked, so op must be one of the declared enumerators.
    return kOperationNames[static_cast<std::size_t>(op)];
}

std::string_view manifest_kind_name(SyncManifestKind kind) {
    return kManifestKindNames[static_cast<std::size_t>(kind)];
}

} // namespace tarn::sync

namespace tarn::json {

using sync::SyncChangeOperation;
using sync::SyncManifestKind;

Result<SyncChangeOperation> Codec<SyncChangeOperation>::read(const Json& value) {
    TARN_TRY(index, json::read_variant(value, sync::kOperationNames, "SyncChangeOperation"));
    return static_cast<SyncChangeOperation>(index);
}

Result<SyncManifestKind> Codec<SyncManifestKind>::read(const Json& value) {
    TARN_TRY(index, json::read_variant(value, sync::kManifestKindNames, "SyncManifestKind"));
    return static_cast<SyncManifestKind>(index);
}

} // namespace tarn::json
