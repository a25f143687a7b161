#include <gtest/gtest.h>

#include "mcp/tools/arguments.hpp"

namespace tarn::mcp::tools {
namespace {

TEST(ToolArguments, ListsNumbersAndGrantsReadLeniently) {
    const Json arguments = Json::parse(R"({
        "ids": [" a ", 3, "", "a", "b "],
        "whole": 512, "fraction": 512.5, "negative": -1, "text": "7",
        "grants_ok": [{"path": "/p", "access": "read_only"}],
        "grants_bad": [{"path": "/p", "access": "read_only"}, {"path": "/q"}],
        "flag": true, "not_flag": "true"
    })");
    EXPECT_EQ(get_string_array(arguments, "ids"), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_TRUE(get_string_array(arguments, "whole").empty());
    EXPECT_EQ(get_unsigned(arguments, "whole"), 512u);
    for (const char* key : {"fraction", "negative", "text", "missing"}) {
        EXPECT_FALSE(get_unsigned(arguments, key)) << key;
    }
    EXPECT_EQ(get_number(arguments, "whole"), 512.0);
    EXPECT_EQ(get_number(arguments, "fraction"), 512.5);
    EXPECT_FALSE(get_number(arguments, "text"));
    EXPECT_EQ(get_bool(arguments, "flag"), true);
    EXPECT_FALSE(get_bool(arguments, "not_flag"));

    Json grants = arguments;
    grants["directory_access"] = arguments["grants_ok"];
    ASSERT_TRUE(get_directory_access(grants));
    EXPECT_EQ(get_directory_access(grants)->size(), 1u);
    grants["directory_access"] = arguments["grants_bad"];
    EXPECT_FALSE(get_directory_access(grants)); // one bad grant discards the list
    EXPECT_FALSE(get_directory_access(Json::array({1, 2})));

    EXPECT_EQ(optional_str(Json{{"k", ""}}, "k"), std::string());
    EXPECT_FALSE(optional_str(Json{{"k", 5}}, "k"));
    EXPECT_EQ(defaulted_str(Json{{"k", 5}}, "k", "fallback"), "fallback");
    EXPECT_EQ(defaulted_str(Json{{"k", ""}}, "k", "fallback"), "");
}

TEST(ToolArguments, ControlCharactersAreFoundInEveryForm) {
    struct Case {
        std::string text;
        bool line_breaks_allowed;
        bool found;
    };
    const Case cases[] = {
        {"plain text \u00e9\u4e2d", false, false},
        {"two\nlines\tand a tab\r", true, false},
        {"two\nlines", false, true},
        {std::string("nul\0here", 8), true, true},
        {"bell\a", true, true},
        {"del\x7f", true, true},
        {"next line \u0085", true, true},
        {"\u00a0 no-break space", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_control_characters(c.text, c.line_breaks_allowed), c.found) << c.text;
    }
}

} // namespace
} // namespace tarn::mcp::tools
