#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tarn::workspace::files {

// One path component of a glob: "*" any run of characters, "?" one character, "[...]" a set
// ("[!...]" or "[^...]" its complement, "a-z" ranges), "**" (alone) any number of folders.
// Wildcards match names that begin with a dot too; matching is case-sensitive.
class GlobComponent {
public:
    // Errors: "invalid range pattern", "wildcards are either regular `*` or recursive `**`".
    static Result<GlobComponent> compile(std::string_view text);

    bool is_recursive() const { return recursive_; }
    bool is_literal() const { return literal_; }
    const std::string& text() const { return text_; }
    bool matches(std::string_view name) const;

private:
    std::string text_;
    bool recursive_ = false;
    bool literal_ = true;
};

// A whole pattern cut at "/"; empty components (from "//" or a leading "/") are dropped.
Result<std::vector<GlobComponent>> compile_glob(std::string_view pattern);

} // namespace tarn::workspace::files
