#pragma once

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/transfer.hpp"

namespace tarn::platform::http {

// A thread that drives transfers with one libcurl multi handle. Requests from other threads
// are queued and wake it up; libcurl itself is touched only on this thread.
class TransferLoop {
public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    void add(std::shared_ptr<Transfer> transfer);
    void resume(std::shared_ptr<Transfer> transfer);
    void remove(std::shared_ptr<Transfer> transfer);

    // Fails what is still running and joins the thread. Exchanges may still hold the loop
    // briefly (even on its own thread), so its owner stops it before letting go.
    void stop();

private:
    enum class Action { add, resume, remove };
    struct Command {
        Action action;
        std::shared_ptr<Transfer> transfer;
    };

    void post(Command command);
    void run();
    void apply(Command& command);
    void detach(CURL* easy);
    void collect_finished();

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;
    // In the multi handle; touched on the loop thread only.
    std::map<CURL*, std::shared_ptr<Transfer>> active_;
    std::thread thread_;
};

} // namespace tarn::platform::http
