// The worker fallback against a stand-in `zenity` on PATH that records the arguments it was
// given and answers as the test tells it: every kind of dialog, cancel, and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stand_in.hpp"
#include "support.hpp"
#include "vetra_dialogs/dialogs.hpp"
#include "vetra_dialogs/native.hpp"

namespace vetra_dialogs {
namespace {

namespace fs = std::filesystem;
using vetra_dialogs_tests::Script;
using vetra_dialogs_tests::StandIn;
using Texts = std::vector<std::string>;

// Shows a fallback dialog and waits (bounded) for the one wake-up of its reply.
template <class Show>
std::optional<Answer> answer_of(Show show) {
  // Each call makes its own counter, so a count of 1 can only come from this dialog's reply and
  // not from an earlier case.
  vetra_dialogs_tests::WakeCounter woken;
  auto [reply, receiver] = reply_channel(woken.wake());
  // Ownership of the reply moves into the show call. Nothing here keeps a copy, so a reply that is
  // dropped unsent still closes the channel and wakes the waiter.
  show(std::move(reply));
  EXPECT_TRUE(woken.wait_for(1));
  auto got = receiver.try_receive();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. `Nothing` here means the wait timed out or the wake came before
  // there was anything to receive.
  EXPECT_FALSE(std::holds_alternative<ReplyReceiver::Nothing>(got));
  if (auto* item = std::get_if<DialogAnswer>(&got)) return item->answer;
  return std::nullopt;  // the reply was dropped unsent
}

// An empty result means that no answer was sent; a cancelled dialog is a present result that holds
// `Cancelled`.
std::optional<Answer> file_answer(const FileDialog& dialog, const Frame* frame = nullptr) {
  return answer_of([&](Reply reply) { native::show_file_dialog(dialog, frame, std::move(reply)); });
}

std::optional<Answer> message_answer(const Message& message, const Frame* frame = nullptr) {
  return answer_of([&](Reply reply) { native::show_message_box(message, frame, std::move(reply)); });
}

// Keeps the order given, so the comparison also checks the order of the chosen files.
Answer paths(Texts chosen) {
  Answer::Paths result;
  for (auto& path : chosen) result.paths.emplace_back(path);
  return Answer{result};
}

TEST(ZenityFallback, FileDialogsOfEveryKind) {
  StandIn zenity;
  struct Case {
    FileDialog dialog;
    Script script;
    Texts arguments;
    Answer answer;
  };
  // The filter rows fix how extensions become patterns. ".PNG", "jpg", "png" and "" give
  // *.[pP][nN][gG] and *.[jJ][pP][gG]: the leading dot goes, letters match in either case, and the
  // repeat and the empty entry vanish. A filter left with no pattern, as with ".", is not passed
  // at all. A "|" in a label is replaced, since it separates label from patterns; a space becomes
  // "?" and brackets are put in a class of their own. Exit status 0 with no output counts as
  // cancelled.
  const std::vector<Case> cases{
      {FileDialog(FileDialogKind::PickFile)
           .set_title("--version; $(touch /tmp/owned)")
           .set_directory("/srv/start")
           .add_filter("Images|raw", {".PNG", "jpg", "png", ""})
           .add_filter("All", {"*"})
           .add_filter("Nothing", {"."}),
       {"/srv/start/a b.png\n", 0},
       {"--file-selection", "--title=--version; $(touch /tmp/owned)", "--filename=/srv/start/",
        "--file-filter=Images\u00a6raw | *.[pP][nN][gG] *.[jJ][pP][gG]", "--file-filter=All | *"},
       paths({"/srv/start/a b.png"})},
      {FileDialog(FileDialogKind::PickFiles).add_filter("Odd", {"tar gz", "x[1]"}),
       {"/a/one\n/a/two|three\n", 0},
       {"--file-selection", "--multiple", "--separator=\n", "--file-filter=Odd | *.[tT][aA][rR]?[gG][zZ] *.[xX][[]1[]]"},
       paths({"/a/one", "/a/two|three"})},
      {FileDialog(FileDialogKind::PickFolder).set_directory("-start"),
       {"/home/me/Cloud\n", 0},
       {"--file-selection", "--directory", "--filename=-start/"},
       paths({"/home/me/Cloud"})},
      // A save dialog through the fallback reports no format, whatever its filters.
      {FileDialog(FileDialogKind::Save)
           .set_directory("/docs")
           .set_file_name("report.pdf")
           .add_filter("PDF", {"pdf"})
           .add_filter("Text", {"txt"}),
       {"/docs/report.txt\n", 0},
       {"--file-selection", "--save", "--confirm-overwrite", "--filename=/docs/report.pdf", "--file-filter=PDF | *.[pP][dD][fF]",
        "--file-filter=Text | *.[tT][xX][tT]"},
       Answer{Answer::Saved{"/docs/report.txt", std::nullopt}}},
      {FileDialog(FileDialogKind::Save).set_file_name("new.txt"),
       {"", 1},
       {"--file-selection", "--save", "--confirm-overwrite", "--filename=new.txt"},
       Answer{Answer::Cancelled{}}},
      {FileDialog(FileDialogKind::PickFiles), {"", 0}, {"--file-selection", "--multiple", "--separator=\n"},
       Answer{Answer::Cancelled{}}},
      {FileDialog(FileDialogKind::PickFile), {"", 1}, {"--file-selection"}, Answer{Answer::Cancelled{}}},
  };
  for (const auto& c : cases) {
    // Must come before the dialog is shown, since it rewrites the program and its output for this
    // case.
    zenity.answer(c.script);
    const auto answer = file_answer(c.dialog);
    // Stops the test here when there is no answer, because the next line dereferences it.
    ASSERT_TRUE(answer) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(*answer, c.answer) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(zenity.arguments(), c.arguments);
  }
  // The thread names are those of the last run. Finding this name among them shows that zenity was
  // started by this process while a worker thread of that name was alive.
  EXPECT_NE(zenity.threads().find("vetra-dialogs"), std::string::npos) << zenity.threads();
}

// The title starts with a dash and the text holds tags and an option name, so each case also shows
// that they arrive as plain values of --title= and --text=.
Message message(Buttons buttons, Level level = Level::Info) {
  return Message{"-Title", "<b>not markup</b> --help", std::move(buttons), level};
}

TEST(ZenityFallback, MessageBoxesOfEveryChoice) {
  StandIn zenity;
  using Kind = Answer::Button::Kind;
  struct Case {
    Message message;
    Script script;
    Texts arguments;  // after the title, text and markup arguments
    Answer::Button answer;
  };
  const Texts common{"--title=-Title", "--text=<b>not markup</b> --help", "--no-markup"};
  // Puts the shared arguments between the two lists, in the order the dialog passes them:
  // with({"--info"}, {}) gives --info, the title, the text, --no-markup.
  auto with = [&](Texts head, Texts tail) {
    head.insert(head.end(), common.begin(), common.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // With one button the answer is Ok even on exit status 1. With two, status 0 picks the first and
  // 1 the second, so "Keep" and "-Drop" with status 1 give "-Drop". With three, the printed label
  // decides, as the status is 1 either way: "Skip" gives Skip, and no output gives the last
  // button, "Later".
  const std::vector<Case> cases{
      {message(Buttons{Buttons::Ok{}}), {"", 0}, with({"--info"}, {}), {Kind::Ok, ""}},
      {message(Buttons{Buttons::Ok{}}, Level::Error), {"", 1}, with({"--error"}, {}), {Kind::Ok, ""}},
      {message(Buttons{Buttons::OkCancel{}}, Level::Warning), {"", 1},
       with({"--question", "--icon-name=dialog-warning"}, {"--ok-label=OK", "--cancel-label=Cancel"}), {Kind::Cancel, ""}},
      {message(Buttons{Buttons::OkCancel{}}), {"", 0},
       with({"--question", "--icon-name=dialog-information"}, {"--ok-label=OK", "--cancel-label=Cancel"}), {Kind::Ok, ""}},
      {message(Buttons{Buttons::YesNo{}}), {"", 0}, with({"--question", "--icon-name=dialog-information"}, {}),
       {Kind::Yes, ""}},
      {message(Buttons{Buttons::YesNo{}}, Level::Error), {"", 1}, with({"--question", "--icon-name=dialog-error"}, {}),
       {Kind::No, ""}},
      {message(Buttons{Buttons::YesNoCancel{}}), {"No\n", 1},
       with({"--question", "--icon-name=dialog-information"},
            {"--switch", "--extra-button=Yes", "--extra-button=No", "--extra-button=Cancel"}),
       {Kind::No, ""}},
      {message(Buttons{Buttons::YesNoCancel{}}), {"", 1},
       with({"--question", "--icon-name=dialog-information"},
            {"--switch", "--extra-button=Yes", "--extra-button=No", "--extra-button=Cancel"}),
       {Kind::Cancel, ""}},
      {message(Buttons{Buttons::CustomOk{"Got it"}}, Level::Warning), {"", 0}, with({"--warning"}, {"--ok-label=Got it"}),
       {Kind::Custom, "Got it"}},
      {message(Buttons{Buttons::CustomOkCancel{"Keep", "-Drop"}}), {"", 1},
       with({"--question", "--icon-name=dialog-information"}, {"--ok-label=Keep", "--cancel-label=-Drop"}),
       {Kind::Custom, "-Drop"}},
      {message(Buttons{Buttons::CustomYesNoCancel{"Sync", "Skip", "Later"}}), {"Skip\n", 1},
       with({"--question", "--icon-name=dialog-information"},
            {"--switch", "--extra-button=Sync", "--extra-button=Skip", "--extra-button=Later"}),
       {Kind::Custom, "Skip"}},
      {message(Buttons{Buttons::CustomYesNoCancel{"Sync", "Skip", "Later"}}), {"", 1},
       with({"--question", "--icon-name=dialog-information"},
            {"--switch", "--extra-button=Sync", "--extra-button=Skip", "--extra-button=Later"}),
       {Kind::Custom, "Later"}},
  };
  for (const auto& c : cases) {
    zenity.answer(c.script);
    const auto answer = message_answer(c.message);
    ASSERT_TRUE(answer) << ::testing::PrintToString(c.arguments);
    // The table holds only the button part, so it is wrapped in an Answer to compare the whole
    // value.
    EXPECT_EQ(*answer, Answer{c.answer}) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(zenity.arguments(), c.arguments);
  }
}

TEST(ZenityFallback, ParentWindowIsPassedForAnX11Frame) {
  StandIn zenity;
  // One script serves both dialogs below: status 0 without output is Ok for the message box and a
  // cancel for the file dialog, and both are answers.
  zenity.answer({"", 0});
  const Frame frame{DisplayHandle{Platform::X11, nullptr}, WindowHandle{Platform::X11, 0x2a00007}};
  ASSERT_TRUE(message_answer(message(Buttons{Buttons::Ok{}}), &frame));
  // The window id is passed in decimal: 0x2a00007 is 44040192 + 7 = 44040199.
  EXPECT_EQ(zenity.arguments().back(), "--attach=44040199");
  // A Wayland handle adds no argument, so the list is the same as without a frame.
  const Frame wayland{DisplayHandle{Platform::Wayland, nullptr}, WindowHandle{Platform::Wayland, 0x1234}};
  ASSERT_TRUE(file_answer(FileDialog(FileDialogKind::PickFile), &wayland));
  EXPECT_EQ(zenity.arguments(), Texts{"--file-selection"});
}

TEST(ZenityFallback, FailureMissingProgramAndCrashStopWithoutAnAnswer) {
  StandIn zenity;
  // The last two scripts print a path before they fail, which must not be taken as a choice. The
  // third ends by a signal, so its status of 0 is never reached.
  for (const Script& script : {Script{"", 255}, Script{"/half/written", 5}, Script{"/x\n", 0, true}}) {
    zenity.answer(script);
    EXPECT_FALSE(file_answer(FileDialog(FileDialogKind::PickFolder))) << script.code;
    EXPECT_FALSE(message_answer(message(Buttons{Buttons::YesNo{}}))) << script.code;
  }
  fs::remove(zenity.bin() / "zenity");
  const char* saved = std::getenv("PATH");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string path = saved ? saved : "";
  ::setenv("PATH", zenity.bin().c_str(), 1);  // no zenity anywhere
  EXPECT_FALSE(file_answer(FileDialog(FileDialogKind::Save)));
  ::setenv("PATH", path.c_str(), 1);
}

TEST(ZenityFallback, WorkerWhoseJobNeverComesDropsItsReply) {
  vetra_dialogs_tests::WakeCounter woken;
  auto [reply, receiver] = reply_channel(woken.wake());
  {
    // The sender is destroyed at the end of this block without having sent a job, which is what
    // must end the worker and drop the reply.
    auto sender = native::worker(std::move(reply));
    ASSERT_TRUE(sender);
  }
  ASSERT_TRUE(woken.wait_for(1));
  // `Closed` differs from `Nothing`: the reply is gone for good, not merely still pending.
  EXPECT_TRUE(std::holds_alternative<ReplyReceiver::Closed>(receiver.try_receive()));
}

TEST(ZenityFallback, WorkerTakesOneJobOnly) {
  vetra_dialogs_tests::WakeCounter woken;
  auto [reply, receiver] = reply_channel(woken.wake());
  auto sender = native::worker(std::move(reply));
  ASSERT_TRUE(sender);
  EXPECT_TRUE(sender->send([] { return DialogAnswer{Answer{Answer::Cancelled{}}}; }));
  // The second job carries a different answer, so the final comparison would show if it had run in
  // place of the first.
  EXPECT_FALSE(sender->send([] { return DialogAnswer{Answer{Answer::Paths{}}}; }));
  ASSERT_TRUE(woken.wait_for(1));
  auto got = receiver.try_receive();
  // Checked first because std::get throws when the variant holds another alternative.
  ASSERT_TRUE(std::holds_alternative<DialogAnswer>(got));
  EXPECT_EQ(std::get<DialogAnswer>(got).answer, Answer{Answer::Cancelled{}});
}

}  // namespace
}  // namespace vetra_dialogs
