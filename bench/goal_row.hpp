#pragma once

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::bench {

// One row of the goals table: a path measured against its floor. Printed for a reader, then once
// more as the line "bench-row {json}" that scripts/bench gathers from every round. A figure that
// could not be measured carries why; such a row is failed, never a number. A row without a goal
// only reports its figures: it is marked "no goal", never met or missed.
struct GoalRow {
    std::string path;
    Result<double> ours;
    Result<double> floor;
    // The most ours / floor may be; with `absolute`, the most ours may be, in milliseconds.
    std::optional<double> goal;
    bool absolute = false;
};

inline Result<double> ratio_of(const GoalRow& row) {
    if (!row.ours) {
        return fail(row.ours.error());
    }
    if (row.absolute) {
        return *row.ours;
    }
    if (!row.floor) {
        return fail("no floor: " + row.floor.error());
    }
    if (*row.floor <= 0) {
        return fail("the floor measured nothing");
    }
    return *row.ours / *row.floor;
}

inline void print_goal_row(const GoalRow& row) {
    const auto ratio = ratio_of(row);
    Json line = {{"path", row.path},
                 {"ours", row.ours ? Json(*row.ours) : Json(nullptr)},
                 {"floor", row.floor ? Json(*row.floor) : Json(nullptr)},
                 {"goal", row.goal ? Json(*row.goal) : Json(nullptr)},
                 {"absolute", row.absolute},
                 {"failed", ratio ? Json(nullptr) : Json(ratio.error())}};
    if (!ratio) {
        fmt::print("{}: failed: {}  {}\n", row.path, ratio.error(), machine_load());
    } else if (!row.goal) {
        if (row.absolute) {
            fmt::print("{}: {:.3f} ms (no goal)  {}\n", row.path, *ratio, machine_load());
        } else {
            fmt::print("{}: {:.3f} ms against {:.3f} ms, {:.2f}x (no goal)  {}\n", row.path,
                       *row.ours, *row.floor, *ratio, machine_load());
        }
    } else if (row.absolute) {
        fmt::print("{}: {:.3f} ms (goal at most {:g} ms) {}  {}\n", row.path, *ratio, *row.goal,
                   *ratio <= *row.goal ? "met" : "not met", machine_load());
    } else {
        fmt::print("{}: {:.3f} ms against {:.3f} ms, {:.2f}x (goal at most {:g}x) {}  {}\n",
                   row.path, *row.ours, *row.floor, *ratio, *row.goal,
                   *ratio <= *row.goal ? "met" : "not met", machine_load());
    }
    fmt::print("bench-row {}\n", line.dump());
    std::fflush(stdout);
}

// A figure no goal is stated for, against its floor.
inline void print_figure_row(std::string path, Result<double> ours, Result<double> floor) {
    print_goal_row({std::move(path), std::move(ours), std::move(floor), std::nullopt, false});
}

// A time no goal is stated for and no floor stands beside, in milliseconds.
inline void print_figure(std::string path, Result<double> ours) {
    print_goal_row({std::move(path), std::move(ours), 0.0, std::nullopt, true});
}

} // namespace tarn::bench
