/*
 * Checks how GDK_BACKEND is chosen on Linux, in three steps. gdk_backend_to_set holds the rules
 * and works on a plain GdkEnvironment, read_gdk_environment fills such a value from the process
 * environment, and configure_linux_gdk_backend is tested end to end by reading GDK_BACKEND back.
 * Throughout, nullopt from the rules means that the variable is left as it is, which is not the
 * same as setting it to an empty string.
 */
#include "app/shell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace tarn::app {
namespace {

using Text = std::optional<std::string>;

using testing::ScopedEnv;

// GDK tries the listed backends in order and "*" stands for the remaining ones, so this prefers
// Wayland and still falls back to X11.
constexpr const char* kAll = "wayland,x11,*";
// Neither byte can occur anywhere in valid UTF-8.
const std::string kInvalidUtf8 = "\xff\xfe";

TEST(GdkBackendChoice, FollowsOverrideThenWaylandRules) {
    struct Row {
        const char* name;
        // The values stand for the override, whether a Wayland display is present, the session
        // type and the current GDK_BACKEND, in that order.
        GdkEnvironment environment;
        Text expected;
    };
    // An override is returned as it is, even when empty. Without one, two things must hold: a
    // Wayland hint (a display, or a session type equal to "wayland" in any case) and a backend
    // that is unset or exactly "x11". With a display present, "x11" therefore gives kAll, but "x11
    // " with a trailing blank gives nullopt.
    const Row rows[] = {
        {"override wins over a wayland session", {"x11", true, "wayland", "wayland"}, "x11"},
        {"empty override is copied", {"", false, std::nullopt, std::nullopt}, ""},
        {"override outside wayland", {"broadway", false, "x11", "x11"}, "broadway"},
        {"wayland display, backend unset", {std::nullopt, true, std::nullopt, std::nullopt}, kAll},
        {"wayland display, backend x11", {std::nullopt, true, std::nullopt, "x11"}, kAll},
        {"wayland display, backend wayland",
         {std::nullopt, true, std::nullopt, "wayland"},
         std::nullopt},
        {"list containing x11 is kept",
         {std::nullopt, true, std::nullopt, "x11,wayland"},
         std::nullopt},
        {"X11 in capitals is not exactly x11",
         {std::nullopt, true, std::nullopt, "X11"},
         std::nullopt},
        {"x11 with a blank is not exactly x11",
         {std::nullopt, true, std::nullopt, "x11 "},
         std::nullopt},
        {"empty backend is kept", {std::nullopt, true, std::nullopt, ""}, std::nullopt},
        {"session type in mixed case", {std::nullopt, false, "Wayland", std::nullopt}, kAll},
        {"session type upper case, backend x11", {std::nullopt, false, "WAYLAND", "x11"}, kAll},
        {"session type x11, backend unset",
         {std::nullopt, false, "x11", std::nullopt},
         std::nullopt},
        {"session type x11, backend x11", {std::nullopt, false, "x11", "x11"}, std::nullopt},
        {"session type with extra text",
         {std::nullopt, false, "wayland ", std::nullopt},
         std::nullopt},
        {"session type prefix only", {std::nullopt, false, "way", std::nullopt}, std::nullopt},
        {"no wayland hint at all", {std::nullopt, false, std::nullopt, std::nullopt}, std::nullopt},
        {"wayland display beats an x11 session type",
         {std::nullopt, true, "x11", std::nullopt},
         kAll},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(gdk_backend_to_set(row.environment), row.expected) << row.name;
    }
}

// WAYLAND_DISPLAY counts by presence alone, whatever its bytes.
TEST(GdkEnvironmentReading, TreatsUnsetAndNonUtf8AsAbsent) {
    // One read covers both reasons for nullopt: XDG_SESSION_TYPE is not set, while the override
    // and GDK_BACKEND are set to bytes that are not UTF-8.
    ScopedEnv environment({{"VESKTARN_GDK_BACKEND", kInvalidUtf8},
                           {"WAYLAND_DISPLAY", kInvalidUtf8},
                           {"XDG_SESSION_TYPE", std::nullopt},
                           {"GDK_BACKEND", kInvalidUtf8}});
    const auto read = read_gdk_environment();
    EXPECT_EQ(read.override_backend, std::nullopt);
    EXPECT_TRUE(read.wayland_display_present);
    EXPECT_EQ(read.session_type, std::nullopt);
    EXPECT_EQ(read.gdk_backend, std::nullopt);
}

TEST(GdkEnvironmentReading, KeepsValidValuesIncludingEmptyOnes) {
    ScopedEnv environment({{"VESKTARN_GDK_BACKEND", ""},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"XDG_SESSION_TYPE", "Wayland"},
                           {"GDK_BACKEND", "x11"}});
    const auto read = read_gdk_environment();
    // Empty must stay distinct from absent here, because an empty override still wins while an
    // absent one lets the Wayland rules decide.
    EXPECT_EQ(read.override_backend, "");
    EXPECT_FALSE(read.wayland_display_present);
    // The reader keeps the capitals; ignoring case is left to gdk_backend_to_set.
    EXPECT_EQ(read.session_type, "Wayland");
    EXPECT_EQ(read.gdk_backend, "x11");
}

TEST(ConfigureLinuxGdkBackend, WritesGdkBackendOnlyWhenTheRulesSaySo) {
    struct Row {
        const char* name;
        // Every row names all four variables, so neither the machine's own session nor what the
        // previous row wrote can decide the result.
        ScopedEnv::Changes environment;
        Text gdk_backend_after;
    };
    // In the third row the override is unreadable and counts as absent, the empty WAYLAND_DISPLAY
    // still counts as present, and "x11" may be replaced, so kAll is written. In the fourth, the
    // unreadable GDK_BACKEND counts as unset and is overwritten for the same reason.
    const Row rows[] = {
        {"override x11 in a wayland session",
         {{"VESKTARN_GDK_BACKEND", "x11"},
          {"WAYLAND_DISPLAY", "wayland-0"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"GDK_BACKEND", "wayland"}},
         "x11"},
        {"empty override",
         {{"VESKTARN_GDK_BACKEND", ""},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"XDG_SESSION_TYPE", std::nullopt},
          {"GDK_BACKEND", "x11"}},
         ""},
        {"non-UTF-8 override is ignored; empty wayland display counts",
         {{"VESKTARN_GDK_BACKEND", kInvalidUtf8},
          {"WAYLAND_DISPLAY", ""},
          {"XDG_SESSION_TYPE", std::nullopt},
          {"GDK_BACKEND", "x11"}},
         kAll},
        {"non-UTF-8 backend in a wayland session is replaced",
         {{"VESKTARN_GDK_BACKEND", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"XDG_SESSION_TYPE", "wAyLaNd"},
          {"GDK_BACKEND", kInvalidUtf8}},
         kAll},
        {"other backend in a wayland session is kept",
         {{"VESKTARN_GDK_BACKEND", std::nullopt},
          {"WAYLAND_DISPLAY", "w"},
          {"XDG_SESSION_TYPE", std::nullopt},
          {"GDK_BACKEND", "wayland,x11"}},
         "wayland,x11"},
        {"x11 session leaves an unset backend unset",
         {{"VESKTARN_GDK_BACKEND", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"XDG_SESSION_TYPE", "x11"},
          {"GDK_BACKEND", std::nullopt}},
         std::nullopt},
        {"non-UTF-8 session type is no wayland hint",
         {{"VESKTARN_GDK_BACKEND", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"XDG_SESSION_TYPE", kInvalidUtf8},
          {"GDK_BACKEND", "x11"}},
         "x11"},
    };
    for (const auto& row : rows) {
        ScopedEnv environment(row.environment);
        // Success does not mean that something was written: the rows that keep or leave out
        // GDK_BACKEND expect true as well.
        ASSERT_TRUE(configure_linux_gdk_backend()) << row.name;
        const char* after = std::getenv("GDK_BACKEND");
        // getenv answers null for an unset variable, and a string must not be built from null; the
        // check also keeps unset apart from empty.
        EXPECT_EQ(after ? Text(after) : std::nullopt, row.gdk_backend_after) << row.name;
    }
}

} // namespace
} // namespace tarn::app
