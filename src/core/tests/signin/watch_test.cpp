// The watch over a browser sign-in's child, with shell scripts in rclone's place: how it
// tells a working child from a stuck one, what it logs, and that it leaves no process.

#include <fcntl.h>

#include "../../src/signin/browser_watch.hpp"
#include "signin_fixture.hpp"

namespace signin_tests {
namespace {

namespace signin = wrenharbor_core::signin;

// What one run of a script gave: the watch's text for the user (nullopt when the sign-in counts as
// finished), the time the watch took, and the child's pid, so that a test can check afterwards
// that no running process is left.
struct Watched {
  std::optional<std::string> result;
  std::chrono::milliseconds took{0};
  pid_t pid = -1;
};

// Starts the script as the browser worker starts rclone and watches it.
Watched watch(const fs::path& program, const fs::path& log, std::chrono::seconds limit = signin::browser_limit,
              std::atomic<bool>* cancel_flag = nullptr) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The child gets the write end for its output. The parent closes its own copy right after the
  // spawn, because a reader of fds[0] sees the end of the output only when no process holds a
  // write end any more.
  auto child = wrenharbor_core::rclone::spawn_child(program, {}, wrenharbor_core::rclone::child_environment({}), fds[1]);
  ::close(fds[1]);
  if (!child) throw std::runtime_error(child.error().render());
  // Stays false, so a caller that passes no cancel flag gets a watch that only the child or the
  // limit ends.
  std::atomic<bool> own{false};
  const auto start = std::chrono::steady_clock::now();
  Watched watched;
  watched.pid = *child;
  watched.result = signin::wait_for_sign_in(*child, fds[0], limit, cancel_flag ? *cancel_flag : own, log);
  watched.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return watched;
}

// The tests compare the whole message for equality, so this wording must match the watch's own to
// the letter.
std::string file_message(const std::string& error, const fs::path& log) {
  return "rclone stopped at this error: \"" + error + "\". The details are in " + log.string() + ".";
}

TEST(BrowserWatch, HowTheChildEndsDecidesTheResult) {
  wrenharbor_testing::TempDir dir("wrenharbor-watch");
  const fs::path log = dir / "rclone.log";
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::string> result;
    std::string logged;  // a line the log must hold, or "" for an untouched log
  };
  // The exit status outweighs the output: an error block before "exit 0" gives no result, only a
  // NOTICE in the log. The message drops the part from "returned body:" on, while the log keeps
  // it. In the late case a background subshell holds the pipe and prints 0.7 seconds after the
  // shell ended with 1, so the watch must still wait for output after the child's end. The
  // repeated error comes from a child that would sleep for 60 seconds, so the repetition itself
  // must stop it.
  const std::vector<Case> cases = {
      {"a clean end", "exit 0\n", std::nullopt, ""},
      {"an error block, then a clean end", "echo 'Failed to save token'\necho 'detail'\nexit 0\n", std::nullopt,
       "NOTICE: Wrenharbor: the sign-in finished after an rclone config error:\nFailed to save token\ndetail\n"},
      {"an error block and a failed end", "echo 'Error: bad code returned body: {\"x\":1}'\nexit 3\n",
       file_message("Error: bad code", log),
       "ERROR : Wrenharbor: the sign-in stopped at an rclone config error:\nError: bad code returned body: {\"x\":1}\n"},
      {"a block printed just after the end", "(sleep 0.7; echo 'late error') &\nexit 1\n", file_message("late error", log),
       "ERROR : Wrenharbor: the sign-in stopped at an rclone config error:\nlate error\n"},
      {"a failed end without output", "exit 2\n",
       "rclone could not finish the sign-in. The details are in " + log.string() + ".", ""},
      {"the same error twice", "echo 'Failed: no drive'\necho\necho 'Failed: no drive'\necho\nexec sleep 60\n",
       file_message("Failed: no drive", log), "ERROR : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one log path. A leftover file would fail the cases that expect none, and
    // could satisfy a later search for "ERROR : ".
    fs::remove(log);
    const Watched watched = watch(script(dir, "child", c.body), log);
    EXPECT_EQ(watched.result, c.result);
    // Well below the ten seconds that a single standing error gets, so the repeated error is shown
    // to end the watch sooner.
    EXPECT_LT(watched.took, 5s);
    EXPECT_FALSE(alive(watched.pid));
    if (c.logged.empty()) {
      EXPECT_FALSE(fs::exists(log));
    } else {
      EXPECT_THAT(file_text(log), HasSubstr(c.logged));
    }
  }
}

TEST(BrowserWatch, AnErrorThatStandsTenSecondsStopsTheChild) {
  wrenharbor_testing::TempDir dir("wrenharbor-watch");
  const fs::path log = dir / "rclone.log";
  // The empty echo closes the error block while the child lives on. With exec, sleep takes over
  // the shell's pid, so the pid checked below is the process that really hangs.
  const Watched watched = watch(script(dir, "child", "echo 'Waiting for the drive list failed'\necho\nexec sleep 60\n"), log);
  EXPECT_EQ(watched.result, file_message("Waiting for the drive list failed", log));
  EXPECT_GE(watched.took, 10s);
  EXPECT_LT(watched.took, 12s);
  EXPECT_FALSE(alive(watched.pid));
  // "2026/12/31 12:00:00 ERROR : Wrenharbor: ..." in the local time.
  const std::string text = file_text(log);
  // Date, space and time take 10 + 1 + 8 = 19 characters, so the level starts at index 19; a
  // shorter text would make substr throw or compare nothing useful.
  ASSERT_GE(text.size(), 20u);
  EXPECT_EQ(text[4], '/');
  EXPECT_EQ(text.substr(19, 28), " ERROR : Wrenharbor: the sig");
}

TEST(BrowserWatch, CancelAndTheTimeLimitStopAHangingOrFloodingChild) {
  wrenharbor_testing::TempDir dir("wrenharbor-watch");
  const fs::path log = dir / "rclone.log";
  {
    std::atomic<bool> cancel{true};  // before the first pass: nothing is read
    const Watched watched = watch(script(dir, "child", "exec sleep 60\n"), log, signin::browser_limit, &cancel);
    EXPECT_EQ(watched.result, "You stopped the sign-in.");
    EXPECT_FALSE(alive(watched.pid));
  }
  {
    // One endless block without an empty line: the reader keeps only its start.
    std::atomic<bool> cancel{false};
    std::thread later([&] {
      std::this_thread::sleep_for(1500ms);
      cancel = true;
    });
    const Watched watched = watch(script(dir, "child", "exec yes 'a flood of output'\n"), log, signin::browser_limit, &cancel);
    // The thread writes to this block's flag, so it must end before the flag goes out of scope.
    later.join();
    EXPECT_EQ(watched.result, "You stopped the sign-in.");
    EXPECT_LT(watched.took, 3s);
    EXPECT_FALSE(alive(watched.pid));
  }
  {
    const Watched watched = watch(script(dir, "child", "exec sleep 60\n"), log, std::chrono::seconds(1));
    // The message gives the limit in whole minutes, so one second reads as 0.
    EXPECT_EQ(watched.result, "The sign-in did not finish in 0 minutes. A proxy server or a firewall can block rclone. "
                              "The details are in " + log.string() + ".");
    EXPECT_FALSE(alive(watched.pid));
  }
}

TEST(BrowserWatch, ShortErrorKeepsTheFirstLineWithoutTheBody) {
  const std::string long_line(300, 'x');
  const std::string arabic(250, ' ');
  struct Case {
    std::string text;
    std::string expected;
  };
  // The cut comes after 200 characters: 300 become 200 and an ellipsis, while exactly 200 stay as
  // they are. "ä" takes two bytes in UTF-8, so "ä" and 199 "b" are 200 characters in 201 bytes.
  const std::vector<Case> cases = {
      {"", ""},
      {"  first line  \nsecond", "first line"},
      {"first\r\nsecond", "first"},
      {"couldn't fetch token returned body: {\"secret\": 1}", "couldn't fetch token"},
      {long_line, std::string(200, 'x') + "…"},
      {std::string(200, 'y'), std::string(200, 'y')},
      {"ä" + std::string(250, 'b'), "ä" + std::string(199, 'b') + "…"},  // characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(signin::short_error(c.text), c.expected) << c.text;
}

TEST(BrowserWatch, TheReaderSendsBlocksOfNonEmptyLines) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Spaces at a line's end go, those at its start stay. The two empty lines in a row end one block
  // without making an empty one. The byte FF is not valid UTF-8 and becomes U+FFFD (EF BF BD), and
  // "end" is sent although no newline follows it.
  const std::string output = "one  \ntwo\n\n\n three\n\xff bad\nend";
  // The few bytes fit into the pipe's buffer, so this write returns before anything reads.
  ASSERT_EQ(::write(fds[1], output.data(), output.size()), static_cast<ssize_t>(output.size()));
  ::close(fds[1]);
  auto [sender, receiver] = engine::channel<std::string>();
  signin::config_errors(fds[0], sender);
  std::vector<std::string> blocks;
  while (auto block = receiver.try_recv()) blocks.push_back(*block);
  EXPECT_THAT(blocks, ElementsAre("one\ntwo", " three\n\xEF\xBF\xBD bad\nend"));
}

TEST(BrowserWatch, BlocksNobodyReadsAreDroppedPastTheLimit) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Writes from a second thread, since a full pipe would block this one before the reader starts.
  // Closing the write end lets the reader finish.
  std::thread writer([fd = fds[1]] {
    for (std::size_t i = 0; i < signin::max_unread_blocks + 50; ++i) {
      const std::string block = "error " + std::to_string(i) + "\n\n";
      if (::write(fd, block.data(), block.size()) < 0) break;
    }
    ::close(fd);
  });
  auto [sender, receiver] = engine::channel<std::string>();
  // Nothing takes blocks off the channel while the reader runs, so the count climbs to the limit
  // and stays there.
  auto unread = std::make_shared<std::atomic<std::size_t>>(0);
  signin::config_errors(fds[0], sender, unread);
  writer.join();
  EXPECT_EQ(unread->load(), signin::max_unread_blocks);
  std::size_t received = 0;
  std::string last;
  while (auto block = receiver.try_recv()) ++received, last = *block;
  EXPECT_EQ(received, signin::max_unread_blocks);
  // Numbering starts at 0, so the last kept block is limit - 1: the oldest blocks stay and the 50
  // newest are dropped.
  EXPECT_EQ(last, "error " + std::to_string(signin::max_unread_blocks - 1));
}

}  // namespace
}  // namespace signin_tests
