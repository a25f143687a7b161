#pragma once

// The helper's "--serve": confined already, it runs `program` once for each run asked on standard
// input, in the folder asked (whose identity it checks as for a single start), with the descriptor
// `output` as its standard output, and tells on standard output what the program printed on its
// standard error and how it ended (worker_protocol.hpp). Each run leads a process group of its
// own, ended with it. Answers once standard input ends.
namespace tarn::platform::sandbox {

int serve_runs(const char* program, int output);

} // namespace tarn::platform::sandbox
