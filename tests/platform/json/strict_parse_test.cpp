#include <gtest/gtest.h>

#include "platform/json/strict_parse.hpp"

namespace tarn::json {
namespace {

TEST(StrictParse, AcceptsOneValueInWhiteSpace) {
    EXPECT_EQ(*parse_strict(" \n{\"a\":[1,{\"b\":null}]}\t"),
              Json::parse(R"({"a":[1,{"b":null}]})"));
    // The same key in different objects is fine.
    EXPECT_TRUE(parse_strict(R"({"a":{"a":1},"b":{"a":2}})"));
}

TEST(StrictParse, RefusesRepeatedKeysAndTrailingText) {
    EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
    EXPECT_EQ(parse_strict(R"([{"x":{"k":1,"k":1}}])").error(), "duplicate field `k`");
    for (const char* bad : {"", "{", R"({"a":1} x)", "[1,]", "{} {}"}) {
        EXPECT_FALSE(parse_strict(bad)) << bad;
    }
}

} // namespace
} // namespace tarn::json
