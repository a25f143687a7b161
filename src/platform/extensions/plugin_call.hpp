#pragma once

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/args.hpp"
#include "platform/try.hpp"
#include "platform/shell/ipc.hpp"

namespace tarn::platform::extensions {

using shell::Args;

// The call's arguments, decoded like the application's own commands; takes the payload.
Args plugin_args(const shell::AppHandle& app, shell::Invocation& call);

// Answers with the command's value, or with its error text.
void answer(shell::Responder& responder, const Result<Json>& outcome);

} // namespace tarn::platform::extensions
