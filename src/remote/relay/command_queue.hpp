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

// The first-in-first-out queue into one connection task, bounded by the bytes it holds. Senders
// never wait: a send that would pass the bound drops everything queued and closes the queue,
// which the task takes as the end of its connection. The queue closes for the task once every
// sender is gone, and for senders once the task is gone.
namespace tarn::remote::relay {

// What may wait to be written. The window queues a shared file's chunks all at once, faster than
// a relay takes them: four 64 MiB files going out at once, sealed and encoded (about 1.8 times
// their size), stay below it.
inline constexpr std::size_t kMaxQueuedSendBytes = std::size_t{512} << 20;

struct RelaySend {
    std::vector<RemoteEnvelope> envelopes;
};

struct RelayClose {
    std::string reason;
};

using RelayCommand = std::variant<RelaySend, RelayClose>;

// A sent batch as the task takes it: the frame's text, encoded when it was queued.
struct RelayFrame {
    std::string text;
};

using RelayQueued = std::variant<RelayFrame, RelayClose>;

class RelayCommandQueue;

class RelayCommandSender {
public:
    explicit RelayCommandSender(std::shared_ptr<RelayCommandQueue> queue);
    RelayCommandSender(const RelayCommandSender& other);
    RelayCommandSender& operator=(const RelayCommandSender& other);
    RelayCommandSender(RelayCommandSender&& other) noexcept = default;
    RelayCommandSender& operator=(RelayCommandSender&& other) noexcept;
    ~RelayCommandSender();

    // False when the task has ended or this send would pass the queue's bound.
    bool send(RelayCommand command) const;

private:
    void release();

    std::shared_ptr<RelayCommandQueue> queue_;
};

class RelayCommandQueue {
public:
    // The first sender of a new queue holding at most `max_bytes` of frames; the task keeps the
    // queue itself.
    static std::pair<std::shared_ptr<RelayCommandQueue>, RelayCommandSender>
    open(std::size_t max_bytes);

    explicit RelayCommandQueue(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // The next command; none with `closed` set once every sender is gone and nothing is left.
    std::optional<RelayQueued> try_take();
    bool closed() const;
    // A command, the last sender gone or the bound passed.
    bool ready() const;
    // Whether a send passed the bound.
    bool overflowed() const;
    // Called by the task when it ends: later sends fail.
    void end();

    platform::runtime::WakeOneNotifier& notifier() { return notifier_; }
    // Notified once, when a send passes the bound.
    platform::runtime::WakeOneNotifier& overflow() { return overflow_; }

private:
    friend class RelayCommandSender;

    const std::size_t max_bytes_;
    mutable std::mutex mutex_;
    std::deque<RelayQueued> commands_;
    std::size_t queued_bytes_ = 0;
    std::size_t senders_ = 0;
    bool ended_ = false;
    bool overflowed_ = false;
    platform::runtime::WakeOneNotifier notifier_;
    platform::runtime::WakeOneNotifier overflow_;
};

} // namespace tarn::remote::relay
