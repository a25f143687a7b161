/*
 * Exposes the collection operations as asynchronous commands. A handler reads its named arguments,
 * moves them into the matching operation, awaits it and turns the result into JSON or a command
 * error. The limits and id rules are enforced by the operations, so handlers deal with argument
 * presence and types alone.
 */
#include "semantic/extensions/commands.hpp"

#include "commands/command_names.hpp"
#include "semantic/extensions/collections.hpp"

namespace tarn::semantic::extensions {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

// T is deduced from the result and from the writer together, so a writer must take exactly a const
// reference to the result's value type. That is why the count writer below takes its integer by
// reference. The writer runs on success alone.
template <class T> CommandResult answer(SemanticResult<T> result, Json (*write)(const T&)) {
    if (!result) {
        return fail(command_error(result.error()));
    }
    return write(*result);
}

Json deleted_count(const std::uint64_t& deleted) {
    return Json{{"deleted", deleted}};
}
Json upsert_counts(const SemanticUpsertResult& counts) {
    return json::write(counts);
}
// Search already yields finished JSON; this fills the writer slot so that it can share the same
// error handling.
Json as_is(const Json& value) {
    return value;
}

asio::awaitable<CommandResult> upsert_command(Args args) {
    TARN_CO_TRY(extension_id, args.required<std::string>("extensionId"));
    TARN_CO_TRY(collection, args.required<std::string>("collection"));
    // The list is decoded item by item through the field table declared beside the item type.
    TARN_CO_TRY(items, args.required<std::vector<ExtensionSemanticSearchItem>>("items"));
    auto result = co_await upsert_extension_items(args.app(), std::move(extension_id),
                                                  std::move(collection), std::move(items));
    co_return answer(std::move(result), upsert_counts);
}

asio::awaitable<CommandResult> search_command(Args args) {
    TARN_CO_TRY(extension_id, args.required<std::string>("extensionId"));
    TARN_CO_TRY(collection, args.required<std::string>("collection"));
    TARN_CO_TRY(query, args.required<std::string>("query"));
    // The limit may be left out; it stays an empty optional, and the search applies its default.
    TARN_CO_TRY(limit, args.optional<std::int64_t>("limit"));
    auto result = co_await search_extension_collection(
        args.app(), std::move(extension_id), std::move(collection), std::move(query), limit);
    co_return answer(std::move(result), as_is);
}

asio::awaitable<CommandResult> delete_command(Args args) {
    TARN_CO_TRY(extension_id, args.required<std::string>("extensionId"));
    TARN_CO_TRY(collection, args.required<std::string>("collection"));
    TARN_CO_TRY(ids, args.required<std::vector<std::string>>("ids"));
    auto result = co_await delete_extension_items(args.app(), std::move(extension_id),
                                                  std::move(collection), std::move(ids));
    co_return answer(std::move(result), deleted_count);
}

asio::awaitable<CommandResult> clear_command(Args args) {
    TARN_CO_TRY(extension_id, args.required<std::string>("extensionId"));
    TARN_CO_TRY(collection, args.required<std::string>("collection"));
    auto result = co_await clear_extension_collection(args.app(), std::move(extension_id),
                                                      std::move(collection));
    co_return answer(std::move(result), deleted_count);
}

asio::awaitable<CommandResult> delete_extension_command(Args args) {
    TARN_CO_TRY(extension_id, args.required<std::string>("extensionId"));
    auto result = co_await delete_extension_index(args.app(), std::move(extension_id));
    // A void result has no value to hand to a writer, so the error branch is written out here and
    // success answers with JSON null.
    if (!result) {
        co_return fail(command_error(result.error()));
    }
    co_return Json(nullptr);
}

} // namespace

// These names are what callers invoke, so they must stay in step with the extension side.
void add_commands(Registry& registry) {
    registry.add_async("extension_semantic_search_upsert", upsert_command);
    registry.add_async("extension_semantic_search_search", search_command);
    registry.add_async("extension_semantic_search_delete", delete_command);
    registry.add_async("extension_semantic_search_clear", clear_command);
    registry.add_async("extension_semantic_search_delete_extension", delete_extension_command);
}

} // namespace tarn::semantic::extensions
