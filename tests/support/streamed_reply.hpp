#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/stream_urls.hpp"

namespace tarn::testing {

// Hands `done` the reply a page would take from a sink's answer. A text that comes from a source
// is read to its end on a thread of its own, since its writer may still be writing; a text cut at
// a NUL byte is a rejection with the JSON text after it.
// The source's bytes to its end, read as the scheme handler reads them; its failure, or "the
// source never answered" when a read waits longer than `patience`.
Result<std::string> read_source(platform::shell::ByteSource& source,
                                std::chrono::seconds patience = std::chrono::seconds(60));

void when_read(bool ok, platform::shell::StreamBody body,
               std::function<void(bool ok, std::string json_text)> done);

// A sink that hands `done` the answer parsed as the page parses it, once read.
platform::shell::ReplySink parsed_reply_sink(std::function<void(bool ok, Json value)> done);

} // namespace tarn::testing
