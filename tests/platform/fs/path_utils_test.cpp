/*
 * Checks path_is_inside with a table of path and root pairs, judged by their text alone, so none
 * of the paths has to exist.
 */
#include "platform/fs/path_utils.hpp"

#include <gtest/gtest.h>

namespace tarn::platform::fs {
namespace {

struct InsideCase {
    const char* path;
    const char* root;
    bool inside;
};

TEST(PathIsInside, ComparesWholeComponentsLexically) {
    // Doubled and closing slashes and a "." in the middle make no difference, but a leading "."
    // counts: "./a/b" is inside "./a" while "a/b" is not. An empty root holds absolute and
    // relative paths alike. Letter case matters, and a name must match whole, so "ünï" is not
    // inside "ün".
    const InsideCase cases[] = {
        {"/home/u/project", "/home/u", true},
        {"/home/user", "/home/u", false},
        {"/home/u", "/home/u/", true},
        {"project/src", "/home/u", false},
        {"/home/u", "project", false},
        {"/a/b/", "/a/b", true},
        {"/a//b", "/a/b", true},
        {"/a/./b", "/a/b", true},
        {"/ab", "/a", false},
        {"/data-secrets", "/data", false},
        {"/data/secrets", "/data", true},
        {"/a/../b", "/a", true},  // ".." is an ordinary name here
        {"/a", "/a/b", false},
        {"/anything", "", true},
        {"relative", "", true},
        {"./a/b", "./a", true},
        {"a/b", "./a", false},
        {"/", "/", true},
        {"/x", "/", true},
        {"/A/b", "/a", false},
        {"/home/ünï/x", "/home/ünï", true},
        {"/home/ünï", "/home/ün", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_is_inside(c.path, c.root), c.inside) << c.path << " in " << c.root;
    }
}

}  // namespace
}  // namespace tarn::platform::fs
