#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a worker that stays inside a namespace and runs one program there again and again (the
// helper's "--serve") and the application say to each other over the worker's standard input and
// output. Every message is its kind, its length as four bytes in host order, then that many bytes.
// The program's standard output is a pipe of its own, whose write end the worker gets from the
// application at start, on the descriptor its "--serve" option names, and gives only to the
// programs it runs: the application reads what they write there as they write it. A run's end is
// told once the program has exited and every process that shared its standard error has closed
// it, so all of the run's output is in that pipe by then and none of it comes later.
namespace tarn::platform::sandbox::worker {

// To the worker: one run, its words each ended by a zero byte: the folder's identity, the
// folder's path, then the program's arguments.
inline constexpr char kRun = 'q';
// To the worker: end the program now running (ignored between runs). No payload.
inline constexpr char kEnd = 'k';
// From the worker: confined and waiting for runs. No payload.
inline constexpr char kReady = 'r';
// From the worker: bytes the program wrote on standard error.
inline constexpr char kError = 'e';
// From the worker: the program ended: "exit <code>" or "signal <number>".
inline constexpr char kEnded = 'x';

inline std::string message(char kind, std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes(1, kind);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(payload);
    return bytes;
}

} // namespace tarn::platform::sandbox::worker
