#pragma once
// The dialog queue of an immediate-mode window: requests pushed with a tag, shown one at a
// time at the end of a frame without blocking it, and answers polled back every frame.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vetra_dialogs/answer.hpp"
#include "vetra_dialogs/frame.hpp"
#include "vetra_dialogs/reply.hpp"
#include "vetra_dialogs/request.hpp"
#include "vetra_host/services.hpp"

namespace vetra_dialogs {

// The built-in presentation: shows `request` as a GTK dialog on the main thread or through
// the worker fallback, answers through `reply`, and gives the dialog's own window when it
// has one. `frame` is null when the window's frame lacks a handle.
std::shared_ptr<Window> present(Request request, Reply reply, const Frame* frame);

// The text of the answer for a presentation that failed with `failure`.
std::string failure_text(const std::exception_ptr& failure);

// The dialog being shown.
template <class T>
struct Open {
  ReplyReceiver receiver;
  T tag;
  std::shared_ptr<Window> window;  // the dialog's own window, when it has one
};

// Used only on the window's thread. Reading `open` and `pending` is part of the interface.
template <class T>
class Dialogs {
 public:
  // A host hook that answers a request itself.
  using Presenter = std::function<Answer(const Request&)>;
  // The built-in presentation of one request, ready to run.
  using Presentation = std::move_only_function<std::shared_ptr<Window>()>;
  // A host hook through which the built-in presentation runs: it calls the presentation
  // once (at once, or later from any thread) and gives back the window it returned, or none.
  using Runner = std::function<std::shared_ptr<Window>(Presentation)>;

  explicit Dialogs(vetra_host::services::Wake wake_up = vetra_host::services::Wake::none())
      : wake(std::move(wake_up)) {}

  std::optional<Open<T>> open;
  std::deque<std::pair<Request, T>> pending;
  std::vector<std::pair<T, DialogAnswer>> answers;
  vetra_host::services::Wake wake;
  Presenter presenter;
  Runner runner;

  // Queues a request. An open dialog with a window of its own comes to the front first, so
  // the user sees what the new request waits for.
  void push(Request request, T tag) {
    if (open && open->window) open->window->raise();
    pending.emplace_back(std::move(request), std::move(tag));
    wake.wake();
  }

  // Presents waiting requests, one at a time (once per frame, after the pages are drawn).
  void show_pending(const Frame& frame) {
    poll();
    const Frame* usable = frame.display && frame.window ? &frame : nullptr;
    while (!open && !pending.empty()) {
      auto [request, tag] = std::move(pending.front());
      pending.pop_front();
      auto [reply, receiver] = reply_channel(wake);
      std::shared_ptr<Window> window;
      try {
        window = present_one(std::move(request), std::move(reply), usable);
      } catch (...) {
        // The receiver goes with this scope; the queue carries on with the next request.
        answers.emplace_back(std::move(tag), error_answer(failure_text(std::current_exception())));
        continue;
      }
      open.emplace(Open<T>{std::move(receiver), std::move(tag), std::move(window)});
      // A dialog that answered while it was presented closes in this same frame.
      poll();
    }
  }

  // Collects the open dialog's answer without waiting.
  void poll() {
    if (!open) return;
    auto received = open->receiver.try_receive();
    if (std::holds_alternative<ReplyReceiver::Nothing>(received)) return;
    DialogAnswer result = std::holds_alternative<DialogAnswer>(received)
                              ? std::get<DialogAnswer>(std::move(received))
                              : error_answer(kStoppedWithoutAnswer);
    T tag = std::move(open->tag);
    open.reset();
    answers.emplace_back(std::move(tag), std::move(result));
  }

  // Every collected answer, in arrival order; the list is empty afterwards.
  std::vector<std::pair<T, Answer>> take_answers() {
    std::vector<std::pair<T, Answer>> taken;
    taken.reserve(answers.size());
    for (auto& [tag, item] : answers) taken.emplace_back(std::move(tag), std::move(item.answer));
    answers.clear();
    return taken;
  }

 private:
  std::shared_ptr<Window> present_one(Request request, Reply reply, const Frame* frame) {
    if (presenter) {
      reply.send(presenter(request));
      return nullptr;
    }
    std::optional<Frame> copy;
    if (frame) copy = *frame;
    Presentation presentation = [request = std::move(request), reply = std::move(reply), copy]() mutable {
      return present(std::move(request), std::move(reply), copy ? &*copy : nullptr);
    };
    if (runner) return runner(std::move(presentation));
    return presentation();
  }
};

}  // namespace vetra_dialogs
