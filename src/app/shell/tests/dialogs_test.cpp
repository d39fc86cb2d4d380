// The native dialogs as the window uses them: requests shown at the end of a frame, their
// answers folded by the next frame's controller (a chosen folder becomes the account's new
// folder, a failure an activity entry), and every answer waking the window.

#include <gtest/gtest.h>

#include <atomic>
#include <variant>

#include "headless_frame.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace shell_test;
using vetra_dialogs::Answer;
using vetra_dialogs::FileDialog;
using vetra_dialogs::FileDialogKind;
using vetra_dialogs::Request;

Request folder_dialog() { return Request{FileDialog(FileDialogKind::PickFolder)}; }

const wrenharbor::Entry* newest(const App& app) { return app.activity.empty() ? nullptr : &app.activity.front(); }

TEST(Dialogs, AnswersAreFoldedByTheNextFramesController) {
  struct Case {
    const char* what;
    std::string tag;
    Answer answer;
    std::optional<engine::Command::EditAccount> command;  // the one command sent, or none
    std::optional<std::string> error;                      // the activity error, or none
  };
  const std::vector<Case> cases = {
      {"a chosen folder changes the account's folder and keeps its name", "a1",
       Answer{Answer::Paths{{"/home/u/Chosen", "/home/u/Second"}}},
       engine::Command::EditAccount{"a1", "Work", "/home/u/Chosen"}, std::nullopt},
      {"an empty choice", "a1", Answer{Answer::Paths{}}, std::nullopt, std::nullopt},
      {"a folder for an account signed out meanwhile", "gone", Answer{Answer::Paths{{"/home/u/Chosen"}}},
       std::nullopt, std::nullopt},
      {"a cancelled dialog", "a1", Answer{Answer::Cancelled{}}, std::nullopt, std::nullopt},
      {"a button of a message box", "a1", Answer{Answer::Button{}}, std::nullopt, std::nullopt},
      {"a failed dialog", "a1", Answer{Answer::Error{"no display"}}, std::nullopt,
       "Cannot open the folder selection: no display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessFrame headless;
    Wired wired;
    App& app = *wired.app;
    wired.feed(settings_event({account("a1", "Work")}));
    headless.run(app);
    (void)wired.sent();
    const std::size_t entries = app.activity.size();

    int presented = 0;
    app.dialogs.presenter = [&](const Request& request) {
      ++presented;
      EXPECT_TRUE(std::holds_alternative<FileDialog>(request.value));
      return c.answer;
    };
    app.dialogs.push(folder_dialog(), c.tag);
    // The frame shows the dialog after its pages; its answer waits for the next controller.
    headless.run(app);
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(wired.sent().empty());
    EXPECT_EQ(app.activity.size(), entries);
    headless.run(app);
    EXPECT_TRUE(app.dialogs.answers.empty());

    const auto sent = wired.sent();
    if (c.command) {
      ASSERT_EQ(sent.size(), 1u);
      const auto* edit = std::get_if<engine::Command::EditAccount>(&sent[0].value);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->account, c.command->account);
      EXPECT_EQ(edit->name, c.command->name);
      EXPECT_EQ(edit->folder, c.command->folder);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    if (c.error) {
      ASSERT_EQ(app.activity.size(), entries + 1);
      EXPECT_EQ(newest(app)->kind, wrenharbor::EntryKind::Error);
      EXPECT_EQ(newest(app)->account, std::optional<std::string>(c.tag));
      EXPECT_EQ(newest(app)->text, *c.error);
      EXPECT_EQ(newest(app)->detail, std::nullopt);
    } else {
      EXPECT_EQ(app.activity.size(), entries);
    }
  }
}

TEST(Dialogs, OneDialogAtATimeTheNextAfterTheFirstIsAnswered) {
  HeadlessFrame headless;
  Wired wired;
  App& app = *wired.app;
  wired.feed(settings_event({account("a1"), account("a2")}));
  headless.run(app);
  (void)wired.sent();

  // The runner keeps the presentation without running it: the dialog stays open, unanswered,
  // until the test answers it through the reply the presentation was given.
  std::vector<vetra_dialogs::Dialogs<std::string>::Presentation> shown;
  app.dialogs.runner = [&](vetra_dialogs::Dialogs<std::string>::Presentation presentation) {
    shown.push_back(std::move(presentation));
    return std::shared_ptr<vetra_dialogs::Window>();
  };
  app.dialogs.push(folder_dialog(), "a1");
  app.dialogs.push(folder_dialog(), "a2");
  headless.run(app);
  EXPECT_EQ(shown.size(), 1u);
  ASSERT_TRUE(app.dialogs.open);
  EXPECT_EQ(app.dialogs.open->tag, "a1");
  EXPECT_EQ(app.dialogs.pending.size(), 1u);
  headless.run(app);
  EXPECT_EQ(shown.size(), 1u);  // still open: the second waits

  // Dropping the first presentation unrun drops its reply: the dialog ends without an answer,
  // which the controller reports, and the second dialog is shown in the same frame.
  shown.clear();
  headless.run(app);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(app.dialogs.open->tag, "a2");
  ASSERT_FALSE(app.activity.empty());
  EXPECT_EQ(newest(app)->text,
            "Cannot open the folder selection: the dialog stopped without an answer");
  EXPECT_EQ(newest(app)->account, std::optional<std::string>("a1"));
}

TEST(Dialogs, ARequestAndItsAnswerWakeTheWindow) {
  Wired wired;
  App& app = *wired.app;
  std::atomic<int> repaints = 0;
  app.wake->set_window(wrenharbor::wake::Repaint([&] { ++repaints; }));
  // The queue made with the App wakes nothing; start-up connects it to the window's wake-up.
  app.dialogs.push(folder_dialog(), "a1");
  EXPECT_EQ(repaints, 0);
  app.dialogs.pending.clear();

  app.connect_dialogs();
  app.dialogs.presenter = [](const Request&) { return Answer{Answer::Cancelled{}}; };
  app.dialogs.push(folder_dialog(), "a1");
  EXPECT_EQ(repaints, 1);
  app.dialogs.show_pending(vetra_dialogs::Frame{});
  EXPECT_EQ(repaints, 2);  // the answer, sent through the dialog's reply
  app.wake->set_window(std::nullopt);
}

}  // namespace
