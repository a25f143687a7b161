#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/runtime/wake_one_notifier.hpp"
#include "remote/relay/protocol.hpp"

// The unbounded first-in-first-out queue into one connection task. Senders never wait; the
// queue closes for the task once every sender is gone, and for senders once the task is gone.
namespace tarn::remote::relay {

struct RelaySend {
    std::vector<RemoteEnvelope> envelopes;
};

struct RelayClose {
    std::string reason;
};

using RelayCommand = std::variant<RelaySend, RelayClose>;

class RelayCommandQueue;

class RelayCommandSender {
public:
    explicit RelayCommandSender(std::shared_ptr<RelayCommandQueue> queue);
    RelayCommandSender(const RelayCommandSender& other);
    RelayCommandSender& operator=(const RelayCommandSender& other);
    RelayCommandSender(RelayCommandSender&& other) noexcept = default;
    RelayCommandSender& operator=(RelayCommandSender&& other) noexcept;
    ~RelayCommandSender();

    // False when the task has ended.
    bool send(RelayCommand command) const;

private:
    void release();

    std::shared_ptr<RelayCommandQueue> queue_;
};

class RelayCommandQueue {
public:
    // The first sender of a new queue; the task keeps the queue itself.
    static std::pair<std::shared_ptr<RelayCommandQueue>, RelayCommandSender> open();

    // The next command; none with `closed` set once every sender is gone and nothing is left.
    std::optional<RelayCommand> try_take();
    bool closed() const;
    bool ready() const;
    // Called by the task when it ends: later sends fail.
    void end();

    platform::runtime::WakeOneNotifier& notifier() { return notifier_; }

private:
    friend class RelayCommandSender;

    mutable std::mutex mutex_;
    std::deque<RelayCommand> commands_;
    std::size_t senders_ = 0;
    bool ended_ = false;
    platform::runtime::WakeOneNotifier notifier_;
};

} // namespace tarn::remote::relay
