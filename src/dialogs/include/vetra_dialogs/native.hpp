#pragma once
// The worker fallback: save dialogs without a format choice and message boxes, shown by the
// `zenity` program on a short-lived thread "vetra-dialogs" so the window never waits. GTK
// stays on the main thread; zenity is a process of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vetra_dialogs/answer.hpp"
#include "vetra_dialogs/frame.hpp"
#include "vetra_dialogs/reply.hpp"
#include "vetra_dialogs/request.hpp"

namespace vetra_dialogs::native {

// What the worker runs: a dialog shown to its end. It throws when the dialog failed.
using Job = std::move_only_function<DialogAnswer()>;

namespace detail {
struct JobSlot;
}

// The sending end of a worker's channel: it takes one job. Dropping it without a job ends
// the worker, which then drops its `Reply` unsent.
class JobSender {
 public:
  explicit JobSender(std::shared_ptr<detail::JobSlot> slot) : slot_(std::move(slot)) {}
  JobSender(JobSender&&) noexcept = default;
  JobSender& operator=(JobSender&&) noexcept = default;
  ~JobSender();
  // False when the worker is gone; the job is then dropped.
  bool send(Job job);

 private:
  std::shared_ptr<detail::JobSlot> slot_;
};

// Starts the worker thread, which owns `reply`, and returns the sender of its one job; none
// when the thread cannot be started (the reply is then dropped).
std::optional<JobSender> worker(Reply reply);

// The argument lists given to zenity. Every value is one "--name=value" argument, so no text
// of the caller is ever read as an option.
std::vector<std::string> file_arguments(const FileDialog& dialog, FileDialogKind kind, const Frame* frame);
std::vector<std::string> message_arguments(const Message& message, const Frame* frame);

// Shows a file dialog of `kind` and waits for it: `Cancelled` when nothing was chosen,
// `Saved` (no format) for a save dialog, `Paths` otherwise. Throws when zenity is missing,
// crashed or failed.
Answer pick(const FileDialog& dialog, FileDialogKind kind, const Frame* frame);
// Shows a message box and waits for its `Button` answer. Throws like `pick`.
Answer show_message(const Message& message, const Frame* frame);

// Show a fallback dialog from the window's thread; the answer comes through `reply`.
void show_file_dialog(FileDialog dialog, const Frame* frame, Reply reply);
void show_message_box(Message message, const Frame* frame, Reply reply);

}  // namespace vetra_dialogs::native
