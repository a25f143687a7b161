#pragma once

#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::native {

// `name` in `library` of the program's library folder (install::Area::Libraries), which is loaded at its first use and kept
// for the life of the process, so the libraries of features not used yet cost nothing at start.
// Errors: "could not load {path}: {reason}", "{path} has no {name}".
Result<void*> library_symbol(std::string_view library, const char* name);

// library_symbol as a function of type `Function`.
template <class Function>
Result<Function*> library_function(std::string_view library, const char* name) {
    auto symbol = library_symbol(library, name);
    if (!symbol) {
        return fail(std::move(symbol.error()));
    }
    return reinterpret_cast<Function*>(*symbol);
}

} // namespace tarn::platform::native
