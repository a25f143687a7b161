/*
 * Turns calls by name into calls of the catalog's functions. add_commands puts a table of names
 * and coroutines into the registry; a coroutine takes its typed argument, if it has one, out of
 * Args, calls the catalog function that does the work and passes the outcome through
 * to_command_result. Nothing here keeps state between calls: paths and runtime come from the app
 * behind Args. Work on stored API keys goes through off_workers, while the other asynchronous
 * functions are awaited directly.
 */
#include "skills/catalog/commands.hpp"
#include "platform/try.hpp"

#include "commands/command_names.hpp"
#include "skills/catalog/detail.hpp"
#include "skills/catalog/install.hpp"
#include "skills/catalog/provider_keys.hpp"
#include "skills/catalog/search.hpp"
#include "skills/catalog/sources.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::catalog {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

CatalogContext context_of(const Args& args) {
    return {args.app().paths(), args.app().runtime()};
}

// The keychain calls block, so they run off the async workers.
template <class Work> asio::awaitable<CommandResult> off_workers(const Args& args, Work work) {
    // The lambda holds work by reference, which relies on the co_await: this frame, and work with
    // it, stays alive until the blocking call has finished. Handing the lambda over without
    // awaiting it would leave that reference dangling.
    auto result = co_await args.app().runtime().run_blocking([&] { return work(); });
    co_return to_command_result(std::move(result));
}

asio::awaitable<CommandResult> remove_provider_api_key(Args args) {
    TARN_CO_TRY(provider, args.required<std::string>("provider"));
    // The return type is written out because the body has two kinds of return, the early error
    // from TARN_CHECK and the status, and both must become one Result.
    co_return co_await off_workers(args, [&]() -> Result<SkillsProviderAuthStatus> {
        // Deletion and status lookup share one blocking step, so the status in the answer is read
        // after the key has gone. If the deletion fails, no status is read.
        TARN_CHECK(delete_api_key(provider));
        return provider_auth_status(provider);
    });
}

asio::awaitable<CommandResult> save_provider_api_key(Args args) {
    TARN_CO_TRY(input, args.required<SaveSkillsProviderApiKeyInput>("input"));
    co_return co_await off_workers(args, [&]() -> Result<SkillsProviderAuthStatus> {
        TARN_CHECK(save_api_key(input.provider, input.api_key));
        return provider_auth_status(input.provider);
    });
}

asio::awaitable<CommandResult> get_provider_auth(Args args) {
    TARN_CO_TRY(provider, args.required<std::string>("provider"));
    co_return co_await off_workers(args, [&] { return provider_auth_status(provider); });
}

asio::awaitable<CommandResult> update_installed_skill(Args args) {
    TARN_CO_TRY(input, args.required<InstalledUpdateInput>("input"));
    co_return to_command_result(co_await update_installed(context_of(args), std::move(input)));
}

asio::awaitable<CommandResult> get_update_status(Args args) {
    TARN_CO_TRY(input, args.required<InstalledUpdateInput>("input"));
    // compute_update_status hashes whatever folder it is given, so the caller's path is first
    // resolved to an allowed skill folder here. update_installed_skill has no such step because
    // update_installed resolves the path itself.
    TARN_CO_TRY(folder, installed::resolve_allowed_installed_skill_dir(input.dir_path,
                                                                       input.workspace_path));
    co_return to_command_result(co_await compute_update_status(context_of(args), folder));
}

asio::awaitable<CommandResult> install_skill_from_catalog(Args args) {
    TARN_CO_TRY(input, args.required<InstallCatalogSkillInput>("input"));
    co_return to_command_result(co_await install_from_catalog(context_of(args), std::move(input)));
}

asio::awaitable<CommandResult> get_detail(Args args) {
    TARN_CO_TRY(input, args.required<SourceDetailInput>("input"));
    // The stored source or the given repository is settled into one reference before the download
    // starts, so unusable input ends the command early.
    TARN_CO_TRY(ref, resolve_detail_source_ref(args.app().paths(), std::move(input)));
    co_return to_command_result(co_await fetch_skill_detail(context_of(args), std::move(ref)));
}

asio::awaitable<CommandResult> refresh_source(Args args) {
    TARN_CO_TRY(source_id, args.required<std::string>("sourceId"));
    co_return to_command_result(
        co_await refresh_source_skills(context_of(args), std::move(source_id)));
}

asio::awaitable<CommandResult> list_source(Args args) {
    TARN_CO_TRY(source_id, args.required<std::string>("sourceId"));
    // This call needs the paths alone and is not awaited, so it runs to its end on the worker that
    // resumed the coroutine.
    co_return to_command_result(list_source_skills(args.app().paths(), source_id));
}

asio::awaitable<CommandResult> remove_source_command(Args args) {
    TARN_CO_TRY(source_id, args.required<std::string>("sourceId"));
    co_return to_command_result(remove_source(args.app().paths(), source_id));
}

asio::awaitable<CommandResult> save_source_command(Args args) {
    TARN_CO_TRY(input, args.required<SaveCatalogSourceInput>("input"));
    co_return to_command_result(co_await save_source(context_of(args), std::move(input)));
}

asio::awaitable<CommandResult> get_sources(Args args) {
    co_return to_command_result(co_await list_sources(context_of(args)));
}

asio::awaitable<CommandResult> search(Args args) {
    TARN_CO_TRY(input, args.required<CatalogSearchInput>("input"));
    co_return to_command_result(co_await search_catalog(context_of(args), std::move(input)));
}

} // namespace

void add_commands(commands::Registry& registry) {
    // Two coroutines are listed under two names each: get_sources also answers
    // skills_catalog_refresh, and get_detail also answers skills_catalog_get_source_detail. A
    // change to either one changes both of its commands.
    const std::pair<const char*, commands::AsyncCommand> table[] = {
        {"skills_catalog_remove_provider_api_key", remove_provider_api_key},
        {"skills_catalog_save_provider_api_key", save_provider_api_key},
        {"skills_catalog_get_provider_auth", get_provider_auth},
        {"skills_update_installed", update_installed_skill},
        {"skills_get_update_status", get_update_status},
        {"skills_install_from_catalog", install_skill_from_catalog},
        {"skills_catalog_get_source_detail", get_detail},
        {"skills_catalog_refresh_source_skills", refresh_source},
        {"skills_catalog_list_source_skills", list_source},
        {"skills_catalog_remove_source", remove_source_command},
        {"skills_catalog_save_source", save_source_command},
        {"skills_catalog_get_sources", get_sources},
        {"skills_catalog_refresh", get_sources},
        {"skills_catalog_get_detail", get_detail},
        {"skills_catalog_search", search},
    };
    for (const auto& [name, command] : table) {
        registry.add_async(name, command);
    }
}

} // namespace tarn::skills::catalog
