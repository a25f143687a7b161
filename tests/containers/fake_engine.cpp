#include "containers/fake_engine.hpp"

#include <fmt/format.h>

#include "support/files.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;

void write_fake_engine(const fs::path& path, std::string_view body) {
    fs::create_directories(path.parent_path());
    // `body` comes last, so its exit status becomes the script's. The log path is single-quoted,
    // so `path` mustn't contain a single quote.
    write_file(path,
               fmt::format("#!/bin/sh\necho \"$*\" >> '{}.calls'\n{}\n", path.string(), body));
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::string fake_engine_calls(const fs::path& path) {
    const fs::path calls = path.string() + ".calls";
    return fs::exists(calls) ? read_file(calls) : std::string();
}

} // namespace tarn::testing
