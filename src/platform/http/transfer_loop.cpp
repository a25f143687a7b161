/*
 * Runs libcurl transfers on a background thread that starts in the constructor and ends in `stop`.
 * `add`, `resume` and `remove` only queue a command under the mutex and wake that thread. A pass
 * of `run` takes the queue, applies it, lets libcurl work, hands over results and then sleeps in
 * the poll. `active_` holds a shared reference to each transfer in the multi handle, which keeps
 * it alive until `detach` takes it out.
 */
#include "platform/http/transfer_loop.hpp"

#include <cstdio>
#include <exception>

namespace tarn::platform::http {

namespace {

constexpr int kIdleWaitMs = 1000;
constexpr const char* kClosedText = "the HTTP client was closed";

} // namespace

TransferLoop::TransferLoop() : multi_(curl_multi_init()) {
    if (multi_ == nullptr) {
        std::fprintf(stderr, "libcurl could not create a multi handle\n");
        std::terminate();
    }
    // Started in the body, once every member is initialised, since `run` uses them at once.
    thread_ = std::thread([this] { run(); });
}

TransferLoop::~TransferLoop() {
    stop();
    curl_multi_cleanup(multi_);
}

void TransferLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Cuts short the current poll, or the next one if none is running, so the join need not wait
    // out the idle time.
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TransferLoop::add(std::shared_ptr<Transfer> transfer) {
    post({Action::add, std::move(transfer)});
}

void TransferLoop::resume(std::shared_ptr<Transfer> transfer) {
    post({Action::resume, std::move(transfer)});
}

void TransferLoop::remove(std::shared_ptr<Transfer> transfer) {
    post({Action::remove, std::move(transfer)});
}

void TransferLoop::post(Command command) {
    {
        std::lock_guard lock(mutex_);
        // `run` takes its last batch when it sees `stopping_`; a command queued after that would
        // never be answered.
        if (stopping_) {
            command.transfer->fail(kClosedText);
            return;
        }
        commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
}

void TransferLoop::run() {
    while (true) {
        std::vector<Command> commands;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            // Commands posted from here on, even by callbacks on this thread, wait for the next
            // pass, so `active_` does not change under the settle loop below.
            commands.swap(commands_);
            stopping = stopping_;
        }
        for (auto& command : commands) {
            if (stopping) {
                command.transfer->fail(kClosedText);
            } else {
                apply(command);
            }
        }
        if (stopping) {
            while (!active_.empty()) {
                // A reference of its own: `detach` erases the one in the map.
                auto transfer = active_.begin()->second;
                detach(transfer->easy());
                transfer->fail(kClosedText);
            }
            return;
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        // Finished transfers leave `active_` first, so `settle` reaches just those still running.
        collect_finished();
        for (const auto& [easy, transfer] : active_) {
            transfer->settle();
        }
        curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
    }
}

void TransferLoop::apply(Command& command) {
    CURL* easy = command.transfer->easy();
    const bool active = active_.contains(easy);
    switch (command.action) {
    case Action::add:
        if (!active && curl_multi_add_handle(multi_, easy) == CURLM_OK) {
            active_.emplace(easy, std::move(command.transfer));
        } else if (!active) {
            command.transfer->fail("libcurl could not start the transfer");
        }
        break;
    case Action::resume:
        // The transfer may have ended since the command was posted; then there is nothing to
        // resume.
        if (active) {
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        break;
    case Action::remove:
        if (active) {
            detach(easy);
        }
        break;
    }
}

void TransferLoop::detach(CURL* easy) {
    curl_multi_remove_handle(multi_, easy);
    active_.erase(easy);
}

void TransferLoop::collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        const auto found = active_.find(message->easy_handle);
        if (found == active_.end()) {
            continue;
        }
        auto transfer = found->second;
        // Read before `detach`, because removing the handle invalidates the message.
        const CURLcode code = message->data.result;
        detach(message->easy_handle);
        transfer->finish(code);
    }
}

} // namespace tarn::platform::http
