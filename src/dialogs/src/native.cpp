// The worker thread of the fallback dialogs and its one-job channel.
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "vetra_dialogs/native.hpp"

namespace vetra_dialogs::native {

namespace detail {
struct JobSlot {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<Job> job;
  bool sender_alive = true;
  bool worker_alive = true;
};
}  // namespace detail

JobSender::~JobSender() {
  if (!slot_) return;
  std::lock_guard guard(slot_->lock);
  slot_->sender_alive = false;
  slot_->changed.notify_all();
}

bool JobSender::send(Job job) {
  if (!slot_) return false;
  std::lock_guard guard(slot_->lock);
  if (!slot_->worker_alive || slot_->job) return false;
  slot_->job = std::move(job);
  slot_->changed.notify_all();
  return true;
}

namespace {

// The worker's side: waits for the one job, runs it and answers through the reply. A job
// that throws, or a channel closed without a job, drops the reply unsent.
void serve(const std::shared_ptr<detail::JobSlot>& slot, Reply reply) {
  pthread_setname_np(pthread_self(), "vetra-dialogs");
  std::optional<Job> job;
  {
    std::unique_lock guard(slot->lock);
    slot->changed.wait(guard, [&] { return slot->job.has_value() || !slot->sender_alive; });
    job = std::move(slot->job);
    slot->job.reset();
  }
  if (!job) return;
  try {
    reply.send(std::move((*job)().answer));
  } catch (...) {
    // The reply goes unsent with this frame: the queue reports a dialog that stopped.
  }
}

}  // namespace

std::optional<JobSender> worker(Reply reply) {
  auto slot = std::make_shared<detail::JobSlot>();
  try {
    std::thread([slot, reply = std::move(reply)]() mutable {
      serve(slot, std::move(reply));
      std::lock_guard guard(slot->lock);
      slot->worker_alive = false;
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return JobSender(std::move(slot));
}

void show_file_dialog(FileDialog dialog, const Frame* frame, Reply reply) {
  auto sender = worker(std::move(reply));
  if (!sender) return;
  std::optional<Frame> copy;
  if (frame) copy = *frame;
  sender->send([dialog = std::move(dialog), copy] {
    return DialogAnswer{pick(dialog, dialog.kind, copy ? &*copy : nullptr)};
  });
}

void show_message_box(Message message, const Frame* frame, Reply reply) {
  auto sender = worker(std::move(reply));
  if (!sender) return;
  std::optional<Frame> copy;
  if (frame) copy = *frame;
  sender->send([message = std::move(message), copy] {
    return DialogAnswer{show_message(message, copy ? &*copy : nullptr)};
  });
}

}  // namespace vetra_dialogs::native
