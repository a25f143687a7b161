#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/result.hpp"

namespace tarn::bench {

// Seconds on the steady clock since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds on the steady clock since `start`.
inline double millis_since(std::chrono::steady_clock::time_point start) {
    return seconds_since(start) * 1000;
}

// The machine's load averages over 1, 5 and 15 minutes, "[load 1.05 0.37 0.13]": printed beside
// every figure, since other work on the machine moves them.
inline std::string machine_load() {
    std::ifstream file("/proc/loadavg");
    double one = 0;
    double five = 0;
    double fifteen = 0;
    if (!(file >> one >> five >> fifteen)) {
        return "[load n/a]";
    }
    return fmt::format("[load {:.2f} {:.2f} {:.2f}]", one, five, fifteen);
}

// The median of the samples (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// The median time of `rounds` runs of `work` in milliseconds; `reset` runs untimed before each.
inline double median_ms(
    int rounds, const std::function<void()>& work, const std::function<void()>& reset = [] {}) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        reset();
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(millis_since(start));
    }
    return median(std::move(times));
}

// The same for work that can fail: the first failure instead of a figure, since a figure of a
// failed operation is no figure.
inline Result<double> checked_median_ms(
    int rounds, const std::function<Status()>& work, const std::function<void()>& reset = [] {}) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        reset();
        const auto start = std::chrono::steady_clock::now();
        if (auto done = work(); !done) {
            return fail(fmt::format("round {} of {} failed: {}", round + 1, rounds, done.error()));
        }
        times.push_back(millis_since(start));
    }
    return median(std::move(times));
}

// The 50th and 99th percentiles of a set of samples.
struct Spread {
    double p50 = 0;
    double p99 = 0;
};

inline Spread spread(std::vector<double> samples) {
    std::ranges::sort(samples);
    const auto at = [&](double share) {
        return samples[std::min(
            samples.size() - 1,
            static_cast<std::size_t>(share * static_cast<double>(samples.size())))];
    };
    return {at(0.5), at(0.99)};
}

inline double millis_between(std::chrono::steady_clock::time_point from,
                             std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Ends the run: a figure that cannot be taken is no figure.
[[noreturn]] inline void fail_with(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

} // namespace tarn::bench
