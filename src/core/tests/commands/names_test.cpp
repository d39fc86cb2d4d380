// Folders whose names hold control characters (legal on Linux and with many providers): they
// can be kept on this computer, set on demand and turned off like any other, and no name can
// add a rule to the filter file.
#include <fstream>
#include <map>

#include "commands_fixture.hpp"

namespace commands_tests {
namespace {

// Every file below `root` with its content, by relative path.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) out[fs::relative(entry.path(), root).native()] = read_file(entry.path());
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void sync_ok(Bisync& fx) {
  const auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
}

TEST(FolderNames, AFolderNamedWithAControlCharacterIsKeptOnDemandAndOff) {
  const std::string names[] = {"subdir with\nwhite space.txt", "ctl\x19name"};
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    Bisync fx;
    write_file(fx.cloud() / name / "f.txt", "online");
    write_file(fx.cloud() / name / "Sub" / "g.txt", "deeper");
    write_file(fx.cloud() / name / "leaf\nname.txt", "a leaf named so too");
    write_file(fx.cloud() / "Other" / "o.txt", "not kept");
    ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
    ASSERT_FALSE(fs::exists(fx.local() / name));

    // Kept on this computer: the folder comes down, and a new file goes up.
    fx.drain();
    handle(fx, Command::SetKeep{"a1", name, true});
    EXPECT_THAT(reports(fx.drain()), IsEmpty());
    ASSERT_TRUE(fx.account().pending_pin.contains(name));
    ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
    ASSERT_TRUE(fx.account().pinned.contains(name));
    EXPECT_EQ(files_below(fx.local() / name), files_below(fx.cloud() / name));
    EXPECT_EQ(read_file(fx.local() / name / "Sub" / "g.txt"), "deeper");
    EXPECT_FALSE(fs::exists(fx.local() / "Other"));
    write_file(fx.local() / name / "new.txt", "from here");
    ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
    EXPECT_EQ(read_file(fx.cloud() / name / "new.txt"), "from here");
    EXPECT_EQ(files_below(fx.local() / name), files_below(fx.cloud() / name));
    EXPECT_EQ(saved_account(saved_settings(), "a1").pinned, fx.account().pinned);

    // On demand: placeholders here, every file stays online.
    const auto online = files_below(fx.cloud() / name);
    handle(fx, Command::SetOnlineOnly{"a1", name});
    ASSERT_TRUE(fx.account().online_only.contains(name));
    ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
    ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
    EXPECT_EQ(files_below(fx.cloud() / name), online);
    EXPECT_TRUE(fs::exists(fx.local() / name / "f.txt.wrenharbor"));
    EXPECT_TRUE(fs::exists(fx.local() / name / "new.txt.wrenharbor"));
    EXPECT_TRUE(fs::exists(fx.local() / name / "leaf\nname.txt.wrenharbor"));
    EXPECT_FALSE(fs::exists(fx.local() / name / "f.txt"));
    EXPECT_FALSE(fs::exists(fx.cloud() / name / "f.txt.wrenharbor"));

    // Off: nothing of it here, all of it online.
    handle(fx, Command::SetKeep{"a1", name, false});
    ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
    ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
    EXPECT_FALSE(fs::exists(fx.local() / name));
    EXPECT_EQ(files_below(fx.cloud() / name), online);
    EXPECT_EQ(read_file(fx.cloud() / "Other" / "o.txt"), "not kept");
  }
}

// A name that would read as a rule of its own if its line break were written out: its one
// rule keeps it on one line, and the sync brings that folder and nothing else.
TEST(FolderNames, AHostileNameAddsNoRuleAndSyncsNothingMoreThanItself) {
  Bisync fx;
  const std::string hostile = "x\n+ /**";
  write_file(fx.cloud() / hostile / "h.txt", "hostile");
  write_file(fx.cloud() / "Secret" / "s.txt", "not kept");
  write_file(fx.cloud() / "x" / "plain.txt", "not kept either");
  ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
  const auto before = lines_of(read_file(settings::Settings::filters_file("a1")));

  handle(fx, Command::SetKeep{"a1", hostile, true});
  ASSERT_NO_FATAL_FAILURE(sync_ok(fx));
  const auto after = lines_of(read_file(settings::Settings::filters_file("a1")));
  ASSERT_EQ(after.size(), before.size() + 1) << ::testing::PrintToString(after);
  for (const auto& line : after) {
    EXPECT_NE(line, "+ /**");
    EXPECT_TRUE(line.starts_with("# ") || line.starts_with("- ") || line.starts_with("+ ")) << line;
  }
  EXPECT_EQ(files_below(fx.local()), (std::map<std::string, std::string>{{hostile + "/h.txt", "hostile"}}));
  EXPECT_EQ(files_below(fx.local() / hostile), files_below(fx.cloud() / hostile));
}

// A NUL names no file: still refused, and nothing changes.
TEST(FolderNames, ANameWithANulIsStillRefused) {
  Bisync fx;
  const settings::Account before = fx.account();
  fx.drain();
  handle(fx, Command::SetKeep{"a1", std::string("Docs\0x", 6), true});
  EXPECT_THAT(reports(fx.drain()),
              ElementsAre("error a1: The account \"Account 1\" cannot use Docs\\x00x: it holds a NUL character."));
  EXPECT_EQ(fx.account(), before);
}

// The folder tree shows the names of this computer, not rclone's symbols for their control
// characters, and lists inside such a folder.
TEST(FolderNames, TheFolderListShowsTheRealNames) {
  Bisync fx;
  const std::string name = "a\nb";
  fs::create_directories(fx.cloud() / name / "in\x19side");
  fs::create_directories(fx.cloud() / "q\xE2\x90\x8Ax");  // a real "␊"
  fx.drain();
  handle(fx, Command::ListFolder{"a1", ""});
  const auto top_events = fx.drain();
  auto top = all<Event::FolderListing>(top_events);
  ASSERT_EQ(top.size(), 1u);
  ASSERT_TRUE(top[0]->result) << top[0]->result.error();
  EXPECT_EQ(*top[0]->result, (std::vector<std::string>{name, "q\xE2\x90\x8Ax"}));
  handle(fx, Command::ListFolder{"a1", name});
  const auto inner_events = fx.drain();
  auto inner = all<Event::FolderListing>(inner_events);
  ASSERT_EQ(inner.size(), 1u);
  ASSERT_TRUE(inner[0]->result) << inner[0]->result.error();
  EXPECT_EQ(*inner[0]->result, std::vector<std::string>{"in\x19side"});
  handle(fx, Command::ListFolder{"a1", "q\xE2\x90\x8Ax"});
  const auto symbol_events = fx.drain();
  auto symbol = all<Event::FolderListing>(symbol_events);
  ASSERT_EQ(symbol.size(), 1u);
  EXPECT_TRUE(symbol[0]->result) << symbol[0]->result.error();
}

}  // namespace
}  // namespace commands_tests
