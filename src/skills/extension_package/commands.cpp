#include "skills/extension_package/commands.hpp"

#include "commands/command_names.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/try.hpp"
#include "skills/extension_package/read_package.hpp"

namespace tarn::skills::extension_package {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

Json to_json(const PackageRead& read) {
    if (!read) {
        return Json{{"error", {{"code", read.error().code}, {"message", read.error().message}}}};
    }
    Json files = Json::array();
    for (const auto& file : *read) {
        files.push_back(
            {{"path", file.path}, {"dataBase64", platform::encoding::encode_base64(file.bytes)}});
    }
    return Json{{"files", std::move(files)}};
}

std::filesystem::path scratch_folder(const Args& args) {
    const auto cache = args.app().paths().app_cache_dir();
    return (cache ? *cache : std::filesystem::temp_directory_path()) / "extension-packages";
}

asio::awaitable<CommandResult> read_zip(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    const auto scratch = scratch_folder(args);
    co_return to_json(co_await args.app().runtime().run_blocking(
        [&] { return read_package_zip(path, scratch); }));
}

asio::awaitable<CommandResult> read_folder(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    co_return to_json(
        co_await args.app().runtime().run_blocking([&] { return read_package_folder(path); }));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("extension_read_package", read_zip);
    registry.add_async("extension_read_package_folder", read_folder);
}

} // namespace tarn::skills::extension_package
