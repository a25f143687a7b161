/*
 * Adapts a ByteSource, which answers through callbacks, to GIO's asynchronous reads. A read parks
 * its GTask in a shared SourceState; pull asks the source for a chunk, on_source_chunk stores it,
 * and answer_locked copies bytes to the waiting reader. The mutex guards that state, but tasks are
 * completed and the source is called with it released, since either may lead back into the state.
 * Whoever takes the task out of the state, be it an answer or a cancellation, is the one that
 * completes it.
 */
#include "platform/shell/source_stream.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tarn::platform::shell {

namespace {

// State shared with the source's callbacks, which may outlive the stream.
struct SourceState {
    std::mutex mutex;
    std::unique_ptr<ByteSource> source;
    std::string held; // bytes read from the source and not yet handed out
    std::size_t held_offset = 0;
    bool ended = false;
    std::optional<std::string> failure;
    // True from a read of the source until its callback, so that at most one such read is open,
    // even when the reader cancels and reads again.
    bool source_reading = false;
    bool abandoned = false;
    // The reader's waiting read.
    GTask* task = nullptr;
    // The reader's memory, used only while task is set; a chunk that comes after a cancellation
    // stays in held instead.
    void* buffer = nullptr;
    gsize count = 0;
    GCancellable* cancellable = nullptr;
    gulong cancel_handler = 0;
};

using StatePtr = std::shared_ptr<SourceState>;

// A read the state can answer now, to be completed once the mutex is released.
struct Answer {
    GTask* task = nullptr;
    gssize bytes = 0;
    std::optional<std::string> failure;
    GCancellable* cancellable = nullptr;
    gulong cancel_handler = 0;
};

// Called with the mutex held. Held bytes go out before a failure or the end is reported, and an
// answer of 0 bytes tells the reader the stream has ended. With 10 bytes held and a count of 4,
// successive reads get 4, 4 and 2.
std::optional<Answer> answer_locked(SourceState& state) {
    if (state.task == nullptr) {
        return std::nullopt;
    }
    Answer answer{state.task, 0, {}, state.cancellable, state.cancel_handler};
    if (state.held_offset < state.held.size()) {
        const auto size = std::min<std::size_t>(state.count, state.held.size() - state.held_offset);
        std::memcpy(state.buffer, state.held.data() + state.held_offset, size);
        state.held_offset += size;
        answer.bytes = static_cast<gssize>(size);
    } else if (state.failure) {
        answer.failure = state.failure;
    } else if (!state.ended) {
        return std::nullopt;
    }
    state.task = nullptr;
    state.cancellable = nullptr;
    state.cancel_handler = 0;
    return answer;
}

void complete(Answer answer) {
    // g_cancellable_disconnect waits for a running handler, and on_cancelled takes the mutex, so
    // calling this with the mutex held could deadlock. The task keeps the cancellable alive until
    // the unref below.
    if (answer.cancel_handler != 0) {
        g_cancellable_disconnect(answer.cancellable, answer.cancel_handler);
    }
    if (answer.failure) {
        g_task_return_new_error(answer.task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s",
                                answer.failure->c_str());
    } else {
        g_task_return_int(answer.task, answer.bytes);
    }
    g_object_unref(answer.task);
}

void pull(const StatePtr& state);

void on_source_chunk(const StatePtr& state, Result<StreamChunk> chunk) {
    std::unique_lock lock(state->mutex);
    state->source_reading = false;
    if (!chunk) {
        state->failure = std::move(chunk.error());
    } else {
        // Overwriting loses nothing: pull reads from the source only once the held bytes are used
        // up.
        state->held = std::move(chunk->bytes);
        state->held_offset = 0;
        state->ended = chunk->end;
    }
    auto answer = answer_locked(*state);
    // Read under the lock, after the answer has cleared the task, so it is true only if the reader
    // is still waiting.
    const bool more = state->task != nullptr;
    lock.unlock();
    if (answer) {
        complete(std::move(*answer));
    }
    if (more) {
        pull(state); // an empty chunk answered nothing
    }
}

// Asks the source for more when the reader waits and nothing is held.
void pull(const StatePtr& state) {
    std::unique_lock lock(state->mutex);
    const bool needed = state->task != nullptr && !state->source_reading && !state->ended &&
                        !state->failure && state->held_offset >= state->held.size();
    if (!needed) {
        return;
    }
    state->source_reading = true;
    ByteSource* source = state->source.get();
    // The source may call back before read returns, and on_source_chunk locks the same mutex. The
    // callback's copy of the pointer keeps the state alive if the stream goes first.
    lock.unlock();
    source->read([state](Result<StreamChunk> chunk) { on_source_chunk(state, std::move(chunk)); });
}

void on_cancelled(GCancellable*, gpointer data) {
    auto& state = **static_cast<StatePtr*>(data);
    std::unique_lock lock(state.mutex);
    GTask* task = std::exchange(state.task, nullptr);
    // The handler is being run: it is not disconnected by the completion.
    state.cancellable = nullptr;
    // Disconnecting a handler from inside itself would deadlock.
    state.cancel_handler = 0;
    lock.unlock();
    if (task != nullptr) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the read was cancelled");
        g_object_unref(task);
    }
}

void abandon(SourceState& state) {
    std::unique_lock lock(state.mutex);
    // Closing and finalizing both come here, so the flag lets the source be abandoned once at
    // most, and not at all after its end or failure.
    const bool abandon = !state.abandoned && !state.ended && !state.failure;
    state.abandoned = true;
    ByteSource* source = state.source.get();
    lock.unlock();
    if (abandon) {
        source->abandon();
    }
}

} // namespace

} // namespace tarn::platform::shell

using tarn::platform::shell::StatePtr;

// GObject allocates this struct without running C++ constructors, so the shared pointer is held
// through a raw pointer that init creates and finalize deletes. The parent must stay the first
// member for the casts to work.
struct TarnSourceStream {
    GInputStream parent;
    StatePtr* state;
};

struct TarnSourceStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TarnSourceStream, tarn_source_stream, G_TYPE_INPUT_STREAM)

namespace {

StatePtr& state_of(gpointer stream) {
    return *reinterpret_cast<TarnSourceStream*>(stream)->state;
}

void tarn_source_stream_read_async(GInputStream* stream, void* buffer, gsize count, int,
                                   GCancellable* cancellable, GAsyncReadyCallback callback,
                                   gpointer user_data) {
    using namespace tarn::platform::shell;
    const StatePtr& state = state_of(stream);
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    // A read cancelled beforehand fails without touching the state.
    if (g_task_return_error_if_cancelled(task)) {
        g_object_unref(task);
        return;
    }
    std::unique_lock lock(state->mutex);
    state->task = task;
    state->buffer = buffer;
    state->count = count;
    auto answer = answer_locked(*state);
    lock.unlock();
    if (answer) {
        complete(std::move(*answer));
        return;
    }
    if (cancellable != nullptr) {
        // Connecting to a cancelled cancellable runs the handler at once, which fails the task.
        auto* data = new StatePtr(state);
        // Connected with the mutex released, because the handler may run inside this call. It owns
        // its own share of the state, freed by the destroy function.
        const gulong handler =
            g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), data,
                                  [](gpointer owned) { delete static_cast<StatePtr*>(owned); });
        lock.lock();
        // A chunk from an earlier, cancelled read can answer this task before the handler is
        // recorded. That completion knows of no handler, so it is disconnected here instead.
        const bool waiting = state->task == task;
        if (waiting) {
            state->cancellable = cancellable;
            state->cancel_handler = handler;
        }
        lock.unlock();
        if (!waiting) {
            g_cancellable_disconnect(cancellable, handler); // answered meanwhile
        }
    }
    // Does nothing if the task is already answered or a source read is still open; that read's
    // chunk will then serve this task.
    pull(state);
}

gssize tarn_source_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean tarn_source_stream_close(GInputStream* stream, GCancellable*, GError**) {
    tarn::platform::shell::abandon(*state_of(stream));
    return TRUE;
}

void tarn_source_stream_finalize(GObject* object) {
    auto* stream = reinterpret_cast<TarnSourceStream*>(object);
    tarn::platform::shell::abandon(**stream->state);
    // Drops only the stream's share; a source callback still to come keeps the state through its
    // own.
    delete stream->state;
    G_OBJECT_CLASS(tarn_source_stream_parent_class)->finalize(object);
}

} // namespace

static void tarn_source_stream_class_init(TarnSourceStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tarn_source_stream_finalize;
    auto* stream_class = G_INPUT_STREAM_CLASS(klass);
    stream_class->read_async = tarn_source_stream_read_async;
    stream_class->read_finish = tarn_source_stream_read_finish;
    stream_class->close_fn = tarn_source_stream_close;
}

static void tarn_source_stream_init(TarnSourceStream* stream) {
    stream->state = new StatePtr(std::make_shared<tarn::platform::shell::SourceState>());
}

namespace tarn::platform::shell {

// The caller receives the stream's only reference and must release it.
GInputStream* source_input_stream(std::unique_ptr<ByteSource> source) {
    auto* stream =
        static_cast<TarnSourceStream*>(g_object_new(tarn_source_stream_get_type(), nullptr));
    (*stream->state)->source = std::move(source);
    return G_INPUT_STREAM(stream);
}

} // namespace tarn::platform::shell
