// Sequences of commands that a user or the file manager can produce and that must never
// cost a file, online or on this computer.
#include "commands_fixture.hpp"

namespace commands_tests {
namespace {

// The placeholders of the old folder are not in the new one: the user deleted none of them,
// so none of their files may be deleted online, and the new folder gets placeholders of its own.
TEST(EditAccount, ANewFolderDeletesNoOnlineOnlyFileOnline) {
  Bisync fx;  // a provider with an online trash: few deleted placeholders go online without asking
  fx.account().root_on_demand = true;
  fx.account().online_only = {"Docs"};
  write_file(fx.cloud() / "top.txt", "top");
  write_file(fx.cloud() / "Docs/report.txt", "the report");
  ASSERT_TRUE(ended(fx.sync())->success);
  ASSERT_TRUE(fs::exists(fx.local() / "top.txt.wrenharbor"));
  ASSERT_TRUE(fs::exists(fx.local() / "Docs/report.txt.wrenharbor"));

  const fs::path new_folder = fx.home().path() / "Elsewhere";
  fs::create_directories(new_folder / "Docs");  // the user made the folder tree there already
  handle(fx, Command::EditAccount{"a1", "Account 1", new_folder});
  ASSERT_EQ(fx.account().local_dir, new_folder);
  fx.drain();

  const auto run = fx.sync();
  EXPECT_TRUE(ended(run)->success);
  EXPECT_THAT(reports(run), ::testing::Not(Contains(HasSubstr("is deleted online too."))));
  EXPECT_THAT(reports(run), ::testing::Not(Contains(HasSubstr("Wrenharbor asks before it deletes"))));
  EXPECT_EQ(read_file(fx.cloud() / "top.txt"), "top");
  EXPECT_EQ(read_file(fx.cloud() / "Docs/report.txt"), "the report");
  EXPECT_THAT(fx.account().pending_deletes, IsEmpty());
  EXPECT_TRUE(fs::exists(new_folder / "top.txt.wrenharbor"));
  EXPECT_TRUE(fs::exists(new_folder / "Docs/report.txt.wrenharbor"));
}

// A path with a NUL is one folder for the system (up to the NUL) and another for rclone. Every
// command that takes a path inside the account refuses such a path with a message that names
// the account, and changes nothing; a new folder of the account is refused for any control
// character. (Names inside the account may hold every other character.)
TEST(Commands, APathWithAControlCharacterIsRefusedNamingTheAccount) {
  Bisync fx;
  fs::create_directories(fx.local() / "Docs");
  write_file(fx.local() / "Docs" / "a\tb.txt", "tab");
  const settings::Account before = fx.account();
  const std::string nul(1, '\0');
  const std::string refusal = "error a1: The account \"Account 1\" cannot use ";
  const std::string tail = ": it holds a NUL character.";
  const std::string control_tail = ": it holds a control character, such as a line break or a tab.";
  struct Case {
    Command command;
    std::vector<std::string> expected;  // none: left out without a word, as an unsafe path
  };
  const std::vector<Case> cases = {
      {Command{Command::SetKeep{"a1", "Docs" + nul + "x", true}}, {refusal + "Docs\\x00x" + tail}},
      {Command{Command::SetOnlineOnly{"a1", "Docs\nx" + nul}}, {refusal + "Docs\\x0Ax\\x00" + tail}},
      {Command{Command::FreeUpFolder{"a1", "Docs\x7f" + nul}}, {refusal + "Docs\\x7F\\x00" + tail}},
      {Command{Command::KeepLocalOnly{"a1", "New" + nul}}, {}},
      {Command{Command::EditAccount{"a1", "Account 1", fs::path(fx.local().string() + "/A" + nul + "/../..")}},
       {refusal + fx.local().string() + "/A\\x00/../.." + control_tail}},
      {Command{Command::EditAccount{"a1", "Account 1", fs::path(fx.local().string() + "/A\nB")}},
       {refusal + fx.local().string() + "/A\\x0AB" + control_tail}},
      {Command{Command::FreeUpFiles{{fx.local() / "Docs" / ("a" + nul + "b.txt")}}},
       {"error -: " + (fx.local() / "Docs").string() + "/a\\x00b.txt: this file is not in the folder of an account"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.expected));
    fx.drain();
    fx.engine().handle(c.command);
    const auto events = fx.drain();
    EXPECT_EQ(reports(events), c.expected);
    EXPECT_EQ(settings_events(events), 0u);
    EXPECT_EQ(fx.account(), before);
  }
  fx.drain();
  handle(fx, Command::ListFolder{"a1", "Docs\r" + nul});
  const auto listed = fx.drain();
  const auto listings = all<Event::FolderListing>(listed);
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0]->result, std::unexpected(std::string("The account \"Account 1\" cannot use Docs\\x0D\\x00") + tail));
}

// After the notice the user put a real item back under the deleted placeholder's name (a
// copy from a backup, a folder of their own): that item is theirs again and stays online.
TEST(DecideDeletes, AnItemRestoredUnderItsOwnNameStaysOnline) {
  Bisync fx;
  fx.account().online_only = {"Docs"};
  write_file(fx.cloud() / "Docs/file.txt", "online file");
  write_file(fx.cloud() / "Docs/Sub/only online.txt", "not on this computer");
  write_file(fx.cloud() / "Docs/gone.txt", "online");
  ondemand::OnDemand record;
  record.open_folders = {"Docs"};
  record.online_files = {"Docs/file.txt", "Docs/gone.txt"};
  record.closed_folders = {"Docs/Sub"};
  save_record("a1", record);
  write_file(fx.local() / "Docs/file.txt", "restored copy");  // the placeholder itself is gone
  write_file(fx.local() / "Docs/Sub/mine.txt", "a file of the user");
  fx.account().pending_deletes = {"Docs/file.txt", "Docs/Sub", "Docs/gone.txt"};
  fx.drain();

  handle(fx, Command::DecideDeletes{"a1", true});
  EXPECT_THAT(reports(fx.drain()), ElementsAre("info a1: \"Docs/gone.txt\" is deleted online too."));
  EXPECT_FALSE(fs::exists(fx.cloud() / "Docs/gone.txt"));
  EXPECT_EQ(read_file(fx.cloud() / "Docs/file.txt"), "online file");
  EXPECT_EQ(read_file(fx.cloud() / "Docs/Sub/only online.txt"), "not on this computer");
  EXPECT_EQ(read_file(fx.local() / "Docs/file.txt"), "restored copy");
  EXPECT_EQ(read_file(fx.local() / "Docs/Sub/mine.txt"), "a file of the user");
}

// The last sync before a sign-out with the Trash must see the folder as it is when the user
// signs out: a run that had read the folder before then leaves a file saved since only here.
TEST(SignOut, WithTheTrashWhileTheAccountSyncsNoFileGoesToTheTrashUnsynced) {
  Bisync fx;
  ASSERT_TRUE(ended(fx.sync())->success);
  auto& e = fx.engine();
  const fs::path local = fx.local();
  const fs::path cloud = fx.cloud();
  write_file(local / "big.bin", std::string(3 << 20, 'x'));
  ASSERT_TRUE(e.rclone.client().call("core/bwlimit", {{"rate", "1M"}}));
  fx.runtime().requested = true;
  fx.until_transferring();  // the run has read both sides
  ASSERT_TRUE(e.running);
  write_file(local / "late.txt", "saved just before the sign-out");
  handle(fx, Command::SignOutAccount{"a1", {}, true});
  EXPECT_EQ(e.priority, "a1");
  ASSERT_TRUE(e.rclone.client().call("core/bwlimit", {{"rate", "off"}}));
  // The run under way ends and the account stays with its folder ...
  EXPECT_TRUE(ended(fx.until_sync_ends())->success);
  EXPECT_TRUE(e.settings.account("a1"));
  EXPECT_EQ(read_file(local / "late.txt"), "saved just before the sign-out");
  EXPECT_EQ(e.priority, "a1");
  // ... and the next run, the last sync, takes the file along before the sign-out.
  EXPECT_TRUE(ended(fx.until_sync_ends())->success);
  EXPECT_FALSE(e.settings.account("a1"));
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(read_file(cloud / "late.txt"), "saved just before the sign-out");
}

}  // namespace
}  // namespace commands_tests
