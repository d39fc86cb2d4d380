// The dialog queue without any display: requests answered through the presenter and runner
// hooks, one dialog at a time, in the order they were pushed.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "support.hpp"
#include "vetra_dialogs/dialogs.hpp"
#include "vetra_dialogs/gtk.hpp"

namespace vetra_dialogs {
namespace {

using vetra_dialogs_tests::WakeCounter;
using Queue = Dialogs<std::string>;

// The title doubles as the mark by which the tests recognise a request, since title_of reads it
// back.
Request folder(std::string title) {
  return Request{FileDialog(FileDialogKind::PickFolder).set_title(std::move(title))};
}

Answer error(std::string text) { return Answer{Answer::Error{std::move(text)}}; }

// Works only for a file dialog request with a title set, as folder() makes them; std::get throws
// for another kind of request. The reference points into the request and lives no longer than it.
const std::string& title_of(const Request& request) { return *std::get<FileDialog>(request.value).title; }

// A presenter answers within the call, so no dialog stays open between requests and a single
// show_pending empties the whole queue.
TEST(DialogQueue, PresenterAnswersEveryRequestInPushOrderInOneFrame) {
  WakeCounter woken;
  Queue dialogs(woken.wake());
  std::vector<std::string> seen;
  dialogs.presenter = [&](const Request& request) {
    seen.push_back(title_of(request));
    return Answer{Answer::Paths{{"/chosen/" + title_of(request)}}};
  };
  dialogs.push(folder("one"), "a");
  dialogs.push(folder("two"), "b");
  dialogs.push(folder("three"), "c");
  EXPECT_EQ(woken.count(), 3);  // each push asks for a frame

  // An empty frame is enough, because the presenter gets only the request and no window handles.
  dialogs.show_pending(Frame{});
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_FALSE(dialogs.open);
  EXPECT_TRUE(dialogs.pending.empty());
  const auto answers = dialogs.take_answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], (std::pair<std::string, Answer>{"a", Answer{Answer::Paths{{"/chosen/one"}}}}));
  EXPECT_EQ(answers[1], (std::pair<std::string, Answer>{"b", Answer{Answer::Paths{{"/chosen/two"}}}}));
  EXPECT_EQ(answers[2], (std::pair<std::string, Answer>{"c", Answer{Answer::Paths{{"/chosen/three"}}}}));
  // Taking the answers moves them out of the queue, so a second call finds none.
  EXPECT_TRUE(dialogs.take_answers().empty());
  EXPECT_TRUE(dialogs.answers.empty());
}

// A runner that keeps each presentation to run it later on another thread, as a dialog
// that answers from elsewhere would.
struct HeldPresentations {
  // Presentations stay here after they ran, so the size tells how many dialogs the queue has
  // started.
  std::vector<Queue::Presentation> held;
  // The returned function keeps a pointer to this object, which must therefore stay in place while
  // the queue can still call it. The null window means the open dialog has nothing to raise.
  Queue::Runner runner() {
    return [this](Queue::Presentation presentation) {
      held.push_back(std::move(presentation));
      return std::shared_ptr<Window>();
    };
  }
  // Runs the presentation off the window's thread and waits for it.
  void run_elsewhere(std::size_t index) {
    // Joining ensures that the answer has been sent before the test goes on. The index must be
    // that of a held presentation: an exception from at() would leave the thread's function and
    // end the program.
    std::thread([&] { held.at(index)(); }).join();
  }
};

TEST(DialogQueue, ShowsOneDialogAtATimeAndTheNextAfterTheAnswerIsPolled) {
  WakeCounter woken;
  Queue dialogs(woken.wake());
  HeldPresentations host;
  dialogs.runner = host.runner();
  dialogs.push(folder("first"), "a");
  dialogs.push(folder("second"), "b");

  dialogs.show_pending(Frame{});
  ASSERT_TRUE(dialogs.open);
  EXPECT_EQ(dialogs.open->tag, "a");
  EXPECT_EQ(dialogs.pending.size(), 1u);
  EXPECT_EQ(host.held.size(), 1u);

  // Neither call may start the second dialog or run the first one again while its reply is
  // outstanding.
  dialogs.show_pending(Frame{});  // still waiting for the first answer
  dialogs.poll();
  EXPECT_EQ(host.held.size(), 1u);
  EXPECT_EQ(dialogs.open->tag, "a");
  EXPECT_TRUE(dialogs.answers.empty());

  // Off the main thread the built-in presentation refuses, and answers from that thread.
  host.run_elsewhere(0);
  // Two pushes and one answer make three wakes, and the last one came from the thread that ran the
  // presentation.
  EXPECT_EQ(woken.count(), 3);
  EXPECT_NE(woken.threads().back(), std::this_thread::get_id());
  // This one call both collects the answer to "a" and starts "b"; no separate poll is needed
  // between them.
  dialogs.show_pending(Frame{});
  ASSERT_TRUE(dialogs.open);
  EXPECT_EQ(dialogs.open->tag, "b");
  EXPECT_EQ(host.held.size(), 2u);
  auto answers = dialogs.take_answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (std::pair<std::string, Answer>{"a", error(gtk::kMainThreadOnly)}));

  host.run_elsewhere(1);
  dialogs.poll();
  EXPECT_FALSE(dialogs.open);
  answers = dialogs.take_answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, "b");
}

TEST(DialogQueue, AnswerFromAnotherThreadWakesTheWindowAndArrivesAtTheNextPoll) {
  WakeCounter woken;
  Queue dialogs(woken.wake());
  // The channel is made by hand with the queue's own wake function, so no push adds a wake and the
  // only one counted is the answer's.
  auto [reply, receiver] = reply_channel(dialogs.wake);
  dialogs.open.emplace(Open<std::string>{std::move(receiver), "acct", nullptr});
  // The reply moves into the thread, which becomes its sole owner. The delay lets the first poll
  // below run before there is an answer.
  std::thread answerer([reply = std::move(reply)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reply.send(Answer{Answer::Paths{{"/home/me/Cloud"}}});
  });
  dialogs.poll();
  EXPECT_TRUE(dialogs.open);  // nothing yet; the window goes on drawing
  ASSERT_TRUE(woken.wait_for(1));
  // The id has to be read before join(), after which the thread object no longer has one.
  const auto answering_thread = answerer.get_id();
  answerer.join();
  // Still one wake after the thread ended: destroying a reply that was already sent doesn't wake
  // again.
  EXPECT_EQ(woken.count(), 1);
  EXPECT_EQ(woken.threads()[0], answering_thread);
  dialogs.poll();
  EXPECT_FALSE(dialogs.open);
  const auto answers = dialogs.take_answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (std::pair<std::string, Answer>{"acct", Answer{Answer::Paths{{"/home/me/Cloud"}}}}));
}

TEST(DialogQueue, ReplyDroppedUnsentAnswersThatTheDialogStopped) {
  WakeCounter woken;
  Queue dialogs(woken.wake());
  // A host that loses the presentation without running it drops the reply with it.
  dialogs.runner = [](Queue::Presentation) { return std::shared_ptr<Window>(); };
  dialogs.push(folder("lost"), "a");
  dialogs.push(folder("next"), "b");
  // Each reply is already gone when the runner returns, so the queue sees a closed channel at once
  // and moves on to the next request in the same call.
  dialogs.show_pending(Frame{});
  EXPECT_FALSE(dialogs.open);
  const auto answers = dialogs.take_answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], (std::pair<std::string, Answer>{"a", error(kStoppedWithoutAnswer)}));
  EXPECT_EQ(answers[1], (std::pair<std::string, Answer>{"b", error(kStoppedWithoutAnswer)}));
  EXPECT_EQ(woken.count(), 4);  // two pushes, and one wake for each dropped reply
}

TEST(DialogQueue, PresentationThatThrowsBecomesAnErrorAndTheQueueGoesOn) {
  Queue dialogs;
  int calls = 0;
  // The three throws cover a standard exception, a value without any text and a plain string; the
  // fourth call shows that the queue still works afterwards.
  dialogs.presenter = [&](const Request&) -> Answer {
    ++calls;
    if (calls == 1) throw std::runtime_error("the screen is locked");
    if (calls == 2) throw 42;
    if (calls == 3) throw std::string("out of windows");
    return Answer{Answer::Cancelled{}};
  };
  for (const char* tag : {"a", "b", "c", "d"}) dialogs.push(folder(tag), tag);
  dialogs.show_pending(Frame{});
  EXPECT_FALSE(dialogs.open);
  const auto answers = dialogs.take_answers();
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].second, error("the dialog couldn't be shown: the screen is locked"));
  // The thrown 42 carries no text, so a general reason takes its place after the usual prefix.
  EXPECT_EQ(answers[1].second, error("the dialog couldn't be shown: the dialog stopped without an answer"));
  EXPECT_EQ(answers[2].second, error("the dialog couldn't be shown: out of windows"));
  EXPECT_EQ(answers[3].second, Answer{Answer::Cancelled{}});
  EXPECT_EQ(answers[3].first, "d");
}

TEST(DialogQueue, RunnerThatThrowsBecomesAnErrorAndDropsTheReply) {
  WakeCounter woken;
  Queue dialogs(woken.wake());
  // The return type must be written out: a body that only throws would otherwise be deduced as
  // returning void, which doesn't fit a runner.
  dialogs.runner = [](Queue::Presentation) -> std::shared_ptr<Window> { throw std::runtime_error("no executor"); };
  dialogs.push(folder("x"), "a");
  dialogs.show_pending(Frame{});
  const auto answers = dialogs.take_answers();
  // The failure reaches the queue twice, as the exception and as the dropped reply, but gives one
  // answer, and the exception's text is the one reported.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].second, error("the dialog couldn't be shown: no executor"));
  // One wake for the push and one for the reply dropped while the exception unwound.
  EXPECT_EQ(woken.count(), 2);
}

// A dialog window that records what was waiting when it was raised.
struct RecordingWindow : Window {
  // Not owned, and must be set before the first raise(), which reads the queue through it.
  const Queue* dialogs = nullptr;
  std::vector<std::size_t> pending_at_raise;
  void raise() override { pending_at_raise.push_back(dialogs->pending.size()); }
};

TEST(DialogQueue, PushRaisesTheOpenDialogsWindowBeforeQueueing) {
  WakeCounter woken;
  Queue dialogs(woken.wake());
  auto window = std::make_shared<RecordingWindow>();
  window->dialogs = &dialogs;
  auto [reply, receiver] = reply_channel(dialogs.wake);
  dialogs.open.emplace(Open<std::string>{std::move(receiver), "open", window});

  dialogs.push(folder("waits"), "a");
  dialogs.push(folder("waits too"), "b");
  // The sizes are those before each new request joined: 0 for the first push and 1 for the second.
  // Queueing before raising would record 1 and 2.
  EXPECT_EQ(window->pending_at_raise, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(dialogs.pending.size(), 2u);
  EXPECT_EQ(woken.count(), 2);

  // A dialog without a window of its own (a message box, a save dialog) is not raised.
  reply.send(Answer{Answer::Cancelled{}});
  // The poll closes the answered dialog but leaves both waiting requests alone; only show_pending
  // starts them, so the next push makes three.
  dialogs.poll();
  auto [other_reply, other_receiver] = reply_channel(dialogs.wake);
  dialogs.open.emplace(Open<std::string>{std::move(other_receiver), "box", nullptr});
  dialogs.push(folder("third"), "c");
  EXPECT_EQ(window->pending_at_raise.size(), 2u);
  EXPECT_EQ(dialogs.pending.size(), 3u);
}

TEST(Reply, DeliversTheFirstAnswerOnlyAndWakesOnce) {
  WakeCounter woken;
  auto [reply, receiver] = reply_channel(woken.wake());
  // Nothing means that an answer may still come; Closed means that none will.
  EXPECT_TRUE(std::holds_alternative<ReplyReceiver::Nothing>(receiver.try_receive()));
  reply.send(Answer{Answer::Cancelled{}});
  // The second send is ignored: it neither replaces the waiting answer nor wakes the window again.
  reply.send(Answer{Answer::Paths{{"/late"}}});
  EXPECT_EQ(woken.count(), 1);
  auto got = receiver.try_receive();
  ASSERT_TRUE(std::holds_alternative<DialogAnswer>(got));
  EXPECT_EQ(std::get<DialogAnswer>(got).answer, Answer{Answer::Cancelled{}});
  // Once its single answer is taken the channel counts as closed, even though the reply object
  // still exists.
  EXPECT_TRUE(std::holds_alternative<ReplyReceiver::Closed>(receiver.try_receive()));
  { Reply moved = std::move(reply); }
  // The moved reply has been destroyed here, and having sent its answer it adds no wake.
  EXPECT_EQ(woken.count(), 1);
}

TEST(Reply, DroppedUnsentClosesTheChannelAndWakesOnceWhereverItMoved) {
  WakeCounter woken;
  auto [reply, receiver] = reply_channel(woken.wake());
  {
    Reply first = std::move(reply);
    // Moving hands over the duty to report a drop. When the block ends both objects are destroyed,
    // but only the second still holds the reply, so there is one wake and not two.
    Reply second = std::move(first);
  }
  EXPECT_EQ(woken.count(), 1);
  EXPECT_TRUE(std::holds_alternative<ReplyReceiver::Closed>(receiver.try_receive()));
}

TEST(Reply, SendsToAQueueThatIsGoneWithoutFailing) {
  WakeCounter woken;
  auto channel = reply_channel(woken.wake());
  { ReplyReceiver gone = std::move(channel.receiver); }
  // With the receiver destroyed the answer has nowhere to go, yet sending it doesn't throw and
  // still wakes the window once.
  channel.reply.send(Answer{Answer::Cancelled{}});
  EXPECT_EQ(woken.count(), 1);
}

}  // namespace
}  // namespace vetra_dialogs
