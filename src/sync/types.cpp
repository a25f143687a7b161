#include "sync/types.hpp"
#include "platform/try.hpp"

#include <array>

#include <fmt/format.h>

namespace tarn::sync {

namespace {

constexpr std::array<std::string_view, 2> kOperationNames = {"upsert", "delete"};
constexpr std::array<std::string_view, 2> kManifestKindNames = {"snapshot", "delta"};

std::string expected_names(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += fmt::format("`{}`", names[i]);
    }
    return text;
}

Result<std::size_t> find_variant(std::string_view name, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return fail(fmt::format("unknown variant `{}`, expected {}", name, expected_names(names)));
}

} // namespace

Result<std::size_t> read_variant(const Json& value, std::span<const std::string_view> names,
                                 std::string_view enum_name) {
    if (value.is_string()) {
        return find_variant(value.get_ref<const std::string&>(), names);
    }
    if (value.is_object() && value.size() == 1) {
        auto index = find_variant(value.begin().key(), names);
        if (index && !value.begin().value().is_null()) {
            return fail(json::mismatch(value.begin().value(), "unit variant"));
        }
        return index;
    }
    return fail(json::mismatch(value, fmt::format("enum {}", enum_name)));
}

std::string_view operation_name(SyncChangeOperation op) {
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
    TARN_TRY(index, sync::read_variant(value, sync::kOperationNames, "SyncChangeOperation"));
    return static_cast<SyncChangeOperation>(index);
}

Result<SyncManifestKind> Codec<SyncManifestKind>::read(const Json& value) {
    TARN_TRY(index, sync::read_variant(value, sync::kManifestKindNames, "SyncManifestKind"));
    return static_cast<SyncManifestKind>(index);
}

} // namespace tarn::json
