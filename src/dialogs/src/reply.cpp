// The reply channel: one answer slot shared by the `Reply` and the queue's receiver.
#include <mutex>
#include <optional>

#include "vetra_dialogs/reply.hpp"

namespace vetra_dialogs {

namespace detail {
struct ReplySlot {
  std::mutex lock;
  std::optional<DialogAnswer> item;
  bool sender_alive = true;
};
}  // namespace detail

ReplyReceiver::Received ReplyReceiver::try_receive() {
  std::lock_guard guard(slot_->lock);
  if (slot_->item) {
    Received got{std::move(*slot_->item)};
    slot_->item.reset();
    return got;
  }
  if (slot_->sender_alive) return Nothing{};
  return Closed{};
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    finish();
    slot_ = std::move(other.slot_);
    wake_ = other.wake_;
  }
  return *this;
}

Reply::~Reply() { finish(); }

void Reply::send(Answer answer) {
  if (!slot_) return;
  {
    std::lock_guard guard(slot_->lock);
    slot_->item = DialogAnswer{std::move(answer)};
  }
  finish();
}

// The sender goes (unsent, the queue sees a closed channel) and the window is woken.
void Reply::finish() {
  if (!slot_) return;
  {
    std::lock_guard guard(slot_->lock);
    slot_->sender_alive = false;
  }
  slot_.reset();
  wake_.wake();
}

DialogAnswer error_answer(std::string text) { return DialogAnswer{Answer{Answer::Error{std::move(text)}}}; }

ReplyChannel reply_channel(const vetra_host::services::Wake& wake) {
  auto slot = std::make_shared<detail::ReplySlot>();
  return ReplyChannel{Reply(slot, wake), ReplyReceiver(slot)};
}

}  // namespace vetra_dialogs
