#pragma once

#include <optional>
#include <string>
#include <vector>

// What the runtime stand-ins share: how a test tells them to misbehave, and the words of a reply.
namespace tarn::testing::stand_in {

// STAND_IN_START="crash": exit at once with status 3; "hang": never listen. Anything else:
// serve normally. Returns only when the stand-in should serve.
void apply_start_mode();

// Blocks the calling thread for good; the stand-in ends by a signal.
[[noreturn]] void serve_until_killed();

// The pieces a reply streams, one per chunk: the words of "Stand-in reply to: {prompt}" each
// with its following space, or `count` pieces "w{i} " when a count is asked.
std::vector<std::string> reply_pieces(const std::string& prompt, std::optional<int> count);

// The value of an environment variable, or `fallback`.
std::string env_or(const char* name, std::string fallback);

} // namespace tarn::testing::stand_in
