/*
 * Runs a table of path and root pairs through path_is_inside, where a root counts as inside
 * itself.
 */
#include <gtest/gtest.h>

#include "platform/fs/path_is_inside.hpp"

namespace tarn::platform::fs {
namespace {

struct Case {
    const char* path;
    const char* root;
    bool inside;
};

TEST(PathIsInside, ComparesWholeNormalisedComponents) {
    // For example, /a/bc begins with the characters of /a/b but has another second component, and
    // /a/b/../c normalises to /a/c, so both are outside.
    const Case cases[] = {
        {"/a/b", "/a/b", true},      {"/a/b/c.txt", "/a/b", true}, {"/a/b/", "/a/b", true},
        {"/a/b", "/a/b/", true},     {"/a/bc", "/a/b", false},     {"/a/b.txt", "/a/b", false},
        {"/a", "/a/b", false},       {"/a/b/../c", "/a/b", false}, {"/a/b/./c//d", "/a/b", true},
        {"/a/b/c/..", "/a/b", true}, {"/x/a/b", "/a/b", false},    {"a/b", "/a/b", false},
        {"/anything", "/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_is_inside(c.path, c.root), c.inside) << c.path << " in " << c.root;
    }
}

} // namespace
} // namespace tarn::platform::fs
