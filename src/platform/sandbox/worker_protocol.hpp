#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a worker that stays inside a namespace and runs one program there again and again (the
// helper's "--serve") and the application say to each other over the worker's standard streams.
// Every message is its kind, its length as four bytes in host order, then that many bytes.
namespace tarn::platform::sandbox::worker {

// To the worker: one run, its words each ended by a zero byte: the folder's identity, the
// folder's path, then the program's arguments.
inline constexpr char kRun = 'q';
// To the worker: end the program now running (ignored between runs). No payload.
inline constexpr char kEnd = 'k';
// From the worker: confined and waiting for runs. No payload.
inline constexpr char kReady = 'r';
// From the worker: bytes the program wrote on standard output or standard error.
inline constexpr char kOutput = 'o';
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
