// The single-instance guard across real processes, the request files and the command line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "shell/instance.hpp"
#include "shell_fixture.hpp"
#include "wrenharbor_testing/permissions.hpp"
#include "wrenharbor_testing/process.hpp"

namespace {

using namespace shell_test;
using wrenharbor::instance::FileAction;
using wrenharbor::instance::FileRequest;
using wrenharbor_testing::ChildOutcome;
using wrenharbor_testing::read_file;
using wrenharbor_testing::run_in_child;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;
namespace instance = wrenharbor::instance;

// An option sets the action for the paths after it until another option changes it, and paths
// before any option are opened. "--autostart" is neither a path nor an action: in the second case
// "x" and "y" around it both stay Open, and alone it gives an empty list.
TEST(FilesOfArgs, OptionsChooseTheActionOfThePathsAfterThem) {
  struct Case {
    std::vector<std::string> args;
    std::vector<FileRequest> want;
  };
  // The last case's literal is split in two because "\xffb" would be read as one hex escape. It
  // also shows that a path passes through byte for byte, even when it is not valid UTF-8.
  const std::vector<Case> cases = {
      {{"--free-up", "a", "b", "--download", "c"},
       {{FileAction::FreeUp, "a"}, {FileAction::FreeUp, "b"}, {FileAction::Download, "c"}}},
      {{"x", "--autostart", "y"}, {{FileAction::Open, "x"}, {FileAction::Open, "y"}}},
      {{"--download", "p", "--open", "q"}, {{FileAction::Download, "p"}, {FileAction::Open, "q"}}},
      // A lone "-" and one-character arguments are paths; so is "-x" (not an option of ours).
      {{"-", "z", "-x"}, {{FileAction::Open, "-"}, {FileAction::Open, "z"}, {FileAction::Open, "-x"}}},
      {{"--autostart"}, {}},
      {{"a\xff" "b"}, {{FileAction::Open, "a\xff" "b"}}},
  };
  // The message runs only when a comparison fails, and front() needs an element, so a new case
  // must have at least one argument.
  for (const auto& c : cases) EXPECT_EQ(instance::files_of_args(c.args), c.want) << c.args.front();
}

// Five requests become four commands: one per opened path, then one with all paths to free up,
// then one with all downloads. The kinds have a fixed order, so "/p5" is sent before "/p4"
// although it comes later in the list; within a kind the list's order stays.
TEST(SendFiles, OpensOneByOneThenFreesUpAndDownloadsTogetherInListOrder) {
  Wired wired;
  wrenharbor::send_files(wired.app->engine, {{FileAction::Open, "/p1"},
                                             {FileAction::FreeUp, "/p2"},
                                             {FileAction::Open, "/p3"},
                                             {FileAction::Download, "/p4"},
                                             {FileAction::FreeUp, "/p5"}});
  auto sent = wired.sent();
  ASSERT_EQ(sent.size(), 4u);
  ASSERT_TRUE(sent[0].get<engine::Command::OpenPlaceholder>());
  EXPECT_EQ(sent[0].get<engine::Command::OpenPlaceholder>()->path, "/p1");
  ASSERT_TRUE(sent[1].get<engine::Command::OpenPlaceholder>());
  EXPECT_EQ(sent[1].get<engine::Command::OpenPlaceholder>()->path, "/p3");
  ASSERT_TRUE(sent[2].get<engine::Command::FreeUpFiles>());
  EXPECT_EQ(sent[2].get<engine::Command::FreeUpFiles>()->paths, (std::vector<fs::path>{"/p2", "/p5"}));
  ASSERT_TRUE(sent[3].get<engine::Command::DownloadFiles>());
  EXPECT_EQ(sent[3].get<engine::Command::DownloadFiles>()->paths, (std::vector<fs::path>{"/p4"}));

  // An empty list must send nothing at all, not a free-up or download command without paths. The
  // check works because sent() above already took the four earlier commands.
  wrenharbor::send_files(wired.app->engine, {});
  EXPECT_TRUE(wired.sent().empty());
}

// The guard as a second process sees it: the child's own start while this one holds the lock.
ChildOutcome second_start(const fs::path& dir, std::vector<FileRequest> actions) {
  // The exit code tells the outcomes apart: 2 is an error, 3 means the child got the lock itself,
  // 0 means it handed over. On success the child says its process id, from which the caller works
  // out the names of the request files.
  return run_in_child([&] {
    auto outcome = instance::start(dir, actions);
    if (!outcome) return ChildOutcome{2, outcome.error()};
    if (*outcome) return ChildOutcome{3, "became the running instance"};
    return ChildOutcome{0, std::to_string(::getpid())};
  });
}

TEST(InstanceGuard, ASecondProcessHandsItsRequestOverAndTheFirstTakesIt) {
  TempDir temp;
  const fs::path dir = temp / "settings";
  auto first = instance::start(dir, {});
  ASSERT_TRUE(first) << first.error();
  // Two layers are tested: the outer value says that start() did not fail, the inner one that this
  // process is the running instance. An outer value with nothing inside means that the request
  // went to another process.
  ASSERT_TRUE(*first);
  instance::ShowRequest& request = **first;
  EXPECT_EQ(request.show_path, dir / "show-window");
  EXPECT_EQ(request.requests_dir, dir / "open-requests");
  // No check has been made yet, so the first look for the marker does not have to wait out the
  // second between checks.
  EXPECT_FALSE(request.last_check);
  EXPECT_TRUE(fs::is_regular_file(dir / "instance.lock"));
  // The mask leaves the nine permission bits, which must be exactly 0700: the folder holds the
  // lock and the requests, and other users get no access to it.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

  // Without files: only the marker.
  auto shown = second_start(dir, {});
  ASSERT_EQ(shown.code, 0) << shown.said;
  EXPECT_TRUE(fs::exists(dir / "show-window"));
  EXPECT_FALSE(fs::exists(dir / "open-requests"));
  // Removed by hand so that the next hand-over starts without a marker; otherwise its absence
  // below would prove nothing.
  fs::remove(dir / "show-window");

  // With two files: two request files named after the child, no marker.
  auto handed = second_start(dir, {{FileAction::FreeUp, "/a b/c"}, {FileAction::Download, "/d\xff"}});
  ASSERT_EQ(handed.code, 0) << handed.said;
  EXPECT_FALSE(fs::exists(dir / "show-window"));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "open-requests")) names.insert(entry.path().filename());
  // A name is the sender's process id, a dash and the index in its list, so two senders running at
  // once do not write to the same file.
  EXPECT_EQ(names, (std::set<std::string>{handed.said + "-0", handed.said + "-1"}));
  // The content is one letter for the action and then the raw path, with no separator or escaping:
  // "f" and "/a b/c" give "f/a b/c".
  EXPECT_EQ(read_file(dir / "open-requests" / (handed.said + "-0")), "f/a b/c");
  EXPECT_EQ(read_file(dir / "open-requests" / (handed.said + "-1")), "d/d\xff");

  auto taken = request.take_open();
  // The test does not rely on the order in which the files are found. Sorting by the action alone
  // is enough because the two actions differ.
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(taken, (std::vector<FileRequest>{{FileAction::FreeUp, "/a b/c"}, {FileAction::Download, "/d\xff"}}));
  // Taking a request deletes its file, so a second call finds nothing; the folder itself stays.
  EXPECT_TRUE(request.take_open().empty());
  EXPECT_TRUE(fs::is_empty(dir / "open-requests"));
}

TEST(InstanceGuard, TheLockEndsWithTheRunningInstance) {
  TempDir temp;
  const fs::path dir = temp / "settings";
  {
    // The inner scope matters: the request owns the lock and has to be destroyed before the child
    // starts.
    auto first = instance::start(dir, {});
    ASSERT_TRUE(first && *first);
  }
  // The lock went with the request: the next start runs again.
  auto again = run_in_child([&] {
    auto outcome = instance::start(dir, {});
    // Handing over would also count as a failure here: 0 needs both no error and the lock in the
    // child's hands.
    return ChildOutcome{outcome && *outcome ? 0 : 1, ""};
  });
  EXPECT_EQ(again.code, 0);
}

// The parent of the wanted folder is a regular file, so creating it fails whatever rights the test
// runs with.
TEST(InstanceGuard, AFolderThatCannotBeMadeIsAnError) {
  TempDir temp;
  write_file(temp / "file", "");
  auto outcome = instance::start(temp / "file" / "settings", {});
  ASSERT_FALSE(outcome);
  EXPECT_FALSE(outcome.error().empty());
}

// Requests found at the first start belong to a run that is over. Both the finished one and the
// half-written one go with their folder, so a file asked for back then is not opened now.
TEST(InstanceGuard, TheFirstStartDeletesWhatAnEarlierRunLeftWithoutActingOnIt) {
  TempDir temp;
  const fs::path dir = temp / "settings";
  write_file(dir / "show-window", "");
  write_file(dir / "open-requests" / "4242-0", "o/left/over");
  write_file(dir / "open-requests" / ".4242-1", "o/half");
  auto first = instance::start(dir, {});
  ASSERT_TRUE(first && *first);
  EXPECT_FALSE(fs::exists(dir / "show-window"));
  EXPECT_FALSE(fs::exists(dir / "open-requests"));
  EXPECT_TRUE((*first)->take_open().empty());
}

TEST(TakeOpen, ReadsWholeRequestsSkipsPartialOnesAndDropsMalformedOnes) {
  TempDir temp;
  const fs::path dir = temp / "settings";
  auto first = instance::start(dir, {});
  ASSERT_TRUE(first && *first);
  const fs::path requests = dir / "open-requests";
  // The letter alone is a whole request: everything after it is the path, here nothing.
  write_file(requests / "1-0", "o");             // open of the empty path
  write_file(requests / "1-1", "");              // empty: dropped
  write_file(requests / "1-2", "x/some/where");  // another letter: dropped
  // The leading dot marks a file that is still being written. It gets its final name only when
  // complete, so a reader does not act on half a path.
  write_file(requests / ".1-3", "o/being/written");
  write_file(requests / "1-4", "d/keep");
  auto taken = (*first)->take_open();
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(taken, (std::vector<FileRequest>{{FileAction::Open, ""}, {FileAction::Download, "/keep"}}));
  // The malformed ones are gone, the partial one waits for its rename.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(requests)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{".1-3"}));
}

// A request that cannot be read is kept, unlike a malformed one, because its content is still
// unknown and a later call may succeed.
TEST(TakeOpen, AnUnreadableRequestWaitsAndIsTakenOnceReadable) {
  TempDir temp;
  const fs::path dir = temp / "settings";
  auto first = instance::start(dir, {});
  ASSERT_TRUE(first && *first);
  const fs::path file = dir / "open-requests" / "7-0";
  write_file(file, "f/later");
  ::chmod(file.c_str(), 0);
  {
    // Mode 0 does not stop root from reading, hence this guard, whose scope covers just the call
    // that has to be refused.
    wrenharbor_testing::PermissionsApply as_a_user;
    EXPECT_TRUE((*first)->take_open().empty());
  }
  EXPECT_TRUE(fs::exists(file));
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ((*first)->take_open(), (std::vector<FileRequest>{{FileAction::FreeUp, "/later"}}));
}

// A start without files does not create the request folder, so its absence is the normal state and
// gives an empty list.
TEST(TakeOpen, WithoutTheFolderNothingIsFound) {
  TempDir temp;
  auto first = instance::start(temp / "settings", {});
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE((*first)->take_open().empty());
}

}  // namespace
