#pragma once
// The one-shot way back from a shown dialog to the queue: a `Reply` for whoever presents the
// dialog (any thread) and a receiver the queue polls on the window's thread.

#include <memory>
#include <utility>
#include <variant>

#include "vetra_dialogs/answer.hpp"
#include "vetra_host/services.hpp"

namespace vetra_dialogs {

namespace detail {
struct ReplySlot;
}

// The queue's end of a reply channel.
class ReplyReceiver {
 public:
  struct Nothing {};  // no answer yet, and the sender still exists
  struct Closed {};   // no answer, and the sender is gone
  using Received = std::variant<Nothing, DialogAnswer, Closed>;

  explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  // Takes the answer if one has arrived; never waits.
  Received try_receive();

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

// The one-shot answer sender handed to whatever presents a dialog. Movable, not copyable,
// and may move to another thread. Sending or dropping it calls the wake once, so every
// presented dialog ends in one wake-up, answered or not.
class Reply {
 public:
  Reply(std::shared_ptr<detail::ReplySlot> slot, vetra_host::services::Wake wake)
      : slot_(std::move(slot)), wake_(std::move(wake)) {}
  Reply(Reply&& other) noexcept : slot_(std::move(other.slot_)), wake_(other.wake_) {}
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // Delivers the answer, once: a second answer is dropped. A queue that is gone is ignored.
  void send(Answer answer);
  // Whether the answer was not sent yet.
  bool unsent() const { return slot_ != nullptr; }

 private:
  void finish();

  std::shared_ptr<detail::ReplySlot> slot_;  // the sender end, present until used
  vetra_host::services::Wake wake_;
};

struct ReplyChannel {
  Reply reply;
  ReplyReceiver receiver;
};

// A new reply channel whose `Reply` calls `wake` when it is used or dropped.
ReplyChannel reply_channel(const vetra_host::services::Wake& wake);

}  // namespace vetra_dialogs
