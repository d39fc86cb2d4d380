// Online look-ups, moves and deletions against a real rclone daemon.

#include <gtest/gtest.h>

#include "online_fixture.hpp"

namespace {

using namespace online_tests;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

TEST(Lookups, ListingsAndStats) {
  Online o;
  auto& e = o.engine();
  write_file(o.cloud() / "Docs/b.txt", "bb");
  write_file(o.cloud() / "Docs/a.txt", "a");
  fs::create_directories(o.cloud() / "Docs/Sub");
  fs::create_directories(o.cloud() / ".ssh");
  fs::create_directories(o.cloud() / "Zeta");

  // The remote path has no slash after the colon, so substr(1) drops the leading one: a cloud
  // folder /x/cloud gives "acct:x/cloud/Docs/a.txt".
  EXPECT_EQ(e.remote_path(o.account(), "Docs/a.txt"), "acct:" + o.cloud().string().substr(1) + "/Docs/a.txt");
  auto entries = e.list_entries(o.account(), "Docs");
  ASSERT_TRUE(entries) << entries.error().render();
  // Collected in a set, so the test does not depend on the order in which rclone lists the
  // entries.
  std::set<std::pair<std::string, bool>> got;
  for (const auto& l : *entries) got.insert({l.name, l.is_dir});
  EXPECT_EQ(got, (std::set<std::pair<std::string, bool>>{{"a.txt", false}, {"b.txt", false}, {"Sub", true}}));

  auto top = e.list_dir("acct", "");
  ASSERT_TRUE(top) << top.error().render();
  // Unlike the set above, this comparison includes the order, so list_dir has to return the names
  // sorted.
  EXPECT_EQ(*top, (std::vector<std::string>{".ssh", "Docs", "Zeta"}));
  // With this provider the folder whose name starts with a dot disappears from the list; nothing
  // else changes between the two calls.
  o.account().provider = "sftp";
  top = e.list_dir("acct", "");
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, (std::vector<std::string>{"Docs", "Zeta"}));

  auto missing = e.list_entries(o.account(), "Nope");
  // A folder that does not exist is an error and not an empty list, so a caller cannot mistake it
  // for a folder without files.
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().render().starts_with("operations/list: ")) << missing.error().render();
  auto gone = e.list_dir("nobody", "");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().render(), "This account does not exist any more.");

  EXPECT_TRUE(e.exists_online(o.account(), "Docs/a.txt"));
  EXPECT_TRUE(e.exists_online(o.account(), "Docs/Sub"));
  EXPECT_FALSE(e.exists_online(o.account(), "Docs/none.txt"));
  // The parent folder is missing too, yet the answer is a plain no. Compare the stopped daemon at
  // the end, where the same kind of question is answered with yes.
  EXPECT_FALSE(e.exists_online(o.account(), "Nope/none.txt"));

  // stat_file takes the remote and the path separately, and the path it returns is the one
  // relative to that remote.
  auto stat = e.stat_file(o.account().remote_fs(), "Docs/b.txt");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->path, "Docs/b.txt");
  EXPECT_EQ(stat->size, 2u);
  EXPECT_FALSE(stat->mod_time.empty());
  EXPECT_FALSE(e.stat_file(o.account().remote_fs(), "Docs/Sub"));  // a folder
  EXPECT_FALSE(e.stat_file(o.account().remote_fs(), "Docs/none"));

  // Without a daemon nothing can be checked, so every path counts as taken.
  e.rclone.stop();
  EXPECT_TRUE(e.exists_online(o.account(), "Docs/none.txt"));
  EXPECT_FALSE(e.stat_file(o.account().remote_fs(), "Docs/b.txt"));
}

TEST(Lookups, AccountOfFile) {
  namespace S = wrenharbor_core::settings;
  wrenharbor_testing::TempDir home("wrenharbor-owner");
  std::vector<S::Account> accounts(3);
  accounts[0].id = "one";
  accounts[0].local_dir = home.path() / "Sync/One";
  accounts[1].id = "inner";
  accounts[1].local_dir = home.path() / "Sync/One/Inner";  // inside another account's folder
  accounts[2].id = "two";
  accounts[2].local_dir = home.path() / "Sync/Two";
  for (const auto& a : accounts) fs::create_directories(a.local_dir);

  // A static call on a plain list of accounts, so this test needs neither a daemon nor an engine.
  // The result pairs the account with the path relative to its folder.
  auto owner = engine::Engine::account_of_file(accounts, accounts[2].local_dir / "Docs/a.txt");
  ASSERT_TRUE(owner) << owner.error().render();
  EXPECT_EQ(owner->first.id, "two");
  EXPECT_EQ(owner->second, "Docs/a.txt");
  // The first account in order holds the path, and its folder check refuses it.
  std::swap(accounts[0], accounts[1]);
  auto refused = engine::Engine::account_of_file(accounts, accounts[0].local_dir / "x.txt");
  ASSERT_FALSE(refused);
  // After the swap "inner" comes first and holds x.txt. The error must differ from the "no
  // account" text: the search stopped at "inner" and did not go on to "one", whose folder contains
  // the path as well.
  EXPECT_NE(refused.error().render(), "this file is not in the folder of an account");
  // The account folder itself is not a file inside it, so it has no owner.
  auto none = engine::Engine::account_of_file(accounts, accounts[2].local_dir);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().render(), "this file is not in the folder of an account");
}

TEST(Moves, FileMovesFollowTheTargetFolderState) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  write_file(o.cloud() / "a.txt", "A");
  write_file(o.cloud() / "b.txt", "B");
  write_file(o.cloud() / "Docs/taken.txt", "keep me");
  fs::create_directories(o.local() / "Docs");
  fs::create_directories(o.local() / "Kept");
  // The placeholders already lie at their new places, as they do after the user has moved them on
  // this computer. move_online then has to bring the online side in line.
  write_file(o.local() / "Docs/a.txt.wrenharbor", "");
  write_file(o.local() / "Kept/b.txt.wrenharbor", "");
  write_file(o.local() / "Docs/taken.txt.wrenharbor", "");
  // move_online changes the record it is given, so the test can look at this object directly and
  // needs no saved file.
  ondemand::OnDemand record;
  record.online_files = {"a.txt", "b.txt", "c.txt"};

  // Into an online-only folder: moved online, re-keyed in the record.
  e.move_online(a, record, "a.txt", "Docs/a.txt", false);
  EXPECT_EQ(read_file(o.cloud() / "Docs/a.txt"), "A");
  EXPECT_FALSE(fs::exists(o.cloud() / "a.txt"));
  // The item is now listed under its new path. Its placeholder stays, because Docs is online-only
  // and the content still exists just online.
  EXPECT_TRUE(record.online_files.contains("Docs/a.txt"));
  EXPECT_TRUE(fs::exists(o.local() / "Docs/a.txt.wrenharbor"));

  // Into a folder the sync covers: moved, forgotten, its placeholder gone.
  e.move_online(a, record, "b.txt", "Kept/b.txt", false);
  EXPECT_EQ(read_file(o.cloud() / "Kept/b.txt"), "B");
  // Neither the old nor the new path may stay in the record. A path listed there counts as only
  // online, which would be wrong in a folder whose files the sync keeps on this computer.
  EXPECT_FALSE(record.online_files.contains("b.txt"));
  EXPECT_FALSE(record.online_files.contains("Kept/b.txt"));
  EXPECT_FALSE(fs::exists(o.local() / "Kept/b.txt.wrenharbor"));

  // Onto a name that exists online: refused, nothing changes online, the moved placeholder goes.
  write_file(o.cloud() / "c.txt", "C");
  e.move_online(a, record, "c.txt", "Docs/taken.txt", false);
  EXPECT_EQ(read_file(o.cloud() / "Docs/taken.txt"), "keep me");
  EXPECT_EQ(read_file(o.cloud() / "c.txt"), "C");
  // The refused item keeps its old path in the record, which is still where the file is online.
  EXPECT_TRUE(record.online_files.contains("c.txt"));
  EXPECT_FALSE(fs::exists(o.local() / "Docs/taken.txt.wrenharbor"));

  // A rename that only changes the normal form does nothing at all.
  e.move_online(a, record, "Caf\xC3\xA9.txt", "Cafe\xCC\x81.txt", false);

  // The source is gone online: the move fails and the record keeps the item.
  e.move_online(a, record, "nothing.txt", "Docs/nothing.txt", false);

  auto said = o.messages();
  // Five moves give four messages. The bytes C3 A9 and the letter e followed by CC 81 are two
  // spellings of the same "é", so that rename counts as no change.
  ASSERT_EQ(said.size(), 4u);
  EXPECT_EQ(said[0], "info: \"a.txt\" is now \"Docs/a.txt\" online too.");
  EXPECT_EQ(said[1], "info: \"b.txt\" is now \"Kept/b.txt\" online too.");
  EXPECT_EQ(said[2], "error: Cannot move c.txt to Docs/taken.txt online, because Docs/taken.txt exists online.");
  // What follows the name of the rclone call is rclone's own text, so just the start is compared.
  EXPECT_TRUE(said[3].starts_with("error: Cannot move nothing.txt to Docs/nothing.txt online: operations/movefile: "))
      << said[3];
}

}  // namespace

namespace {

using namespace online_tests;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

TEST(Moves, FoldersAndTheExistenceCheck) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  write_file(o.cloud() / "Docs/Old/x.txt", "X");
  write_file(o.cloud() / "Docs/Old/Deep/y.txt", "Y");
  write_file(o.cloud() / "Docs/Busy/z.txt", "Z");
  // The real folder already has its new name on this computer, as after a rename by the user; the
  // online folder still has the old one.
  fs::create_directories(o.local() / "Docs/Renamed");
  ondemand::OnDemand record;
  record.open_folders = {"Docs", "Docs/Old"};
  record.online_files = {"Docs/Old/x.txt"};

  e.move_online(a, record, "Docs/Old", "Docs/Renamed", true);
  // y.txt is not in the record, so this shows that the whole online folder moves and not just the
  // recorded files.
  EXPECT_EQ(read_file(o.cloud() / "Docs/Renamed/Deep/y.txt"), "Y");
  EXPECT_FALSE(fs::exists(o.cloud() / "Docs/Old"));
  // Both the folder's own entry and the paths beneath it are rewritten: "Docs/Old" becomes
  // "Docs/Renamed" and "Docs/Old/x.txt" becomes "Docs/Renamed/x.txt".
  EXPECT_TRUE(record.is_open("Docs/Renamed"));
  EXPECT_TRUE(record.online_files.contains("Docs/Renamed/x.txt"));

  // A folder move onto an existing folder would merge the two: refused; an open folder's
  // real folder stays where the user put it.
  fs::create_directories(o.local() / "Docs/Busy");
  e.move_online(a, record, "Docs/Renamed", "Docs/Busy", true);
  EXPECT_TRUE(fs::exists(o.cloud() / "Docs/Renamed/x.txt"));
  EXPECT_FALSE(fs::exists(o.cloud() / "Docs/Busy/x.txt"));
  EXPECT_TRUE(fs::exists(o.local() / "Docs/Busy"));

  // An unsafe target is ignored without a word.
  e.move_online(a, record, "Docs/Renamed", "../outside", true);
  EXPECT_TRUE(fs::exists(o.cloud() / "Docs/Renamed/x.txt"));

  auto said = o.messages();
  // Three moves give two messages, since the target outside the account is dropped silently. An
  // unsafe source, in contrast, is reported; see the last test.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "info: \"Docs/Old\" is now \"Docs/Renamed\" online too.");
  EXPECT_EQ(said[1], "error: Cannot move Docs/Renamed to Docs/Busy online, because Docs/Busy exists online.");
}

TEST(Deletes, FilesFoldersAndPathsThatLeaveTheAccount) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  write_file(o.cloud() / "a.txt", "A");
  write_file(o.cloud() / "Old/in.txt", "I");
  // Lies directly beside the account's online folder, so "../outside.txt" would really reach it if
  // the path were passed on.
  write_file(o.cloud().parent_path() / "outside.txt", "not the account's");
  write_file(o.local() / "Old/Deeper/p.txt.wrenharbor", "");
  ondemand::OnDemand record;
  record.online_files = {"a.txt", "Old/Deeper/p.txt"};
  record.closed_folders = {"Old"};

  e.delete_online(a, record, "a.txt", false);
  e.delete_online(a, record, "Old", true);
  e.delete_online(a, record, "../outside.txt", false);
  // An empty path with the folder flag would mean the whole account folder. It is refused like a
  // path that climbs out, and the check on o.cloud() below shows that the folder survives.
  e.delete_online(a, record, "", true);
  e.delete_online(a, record, "missing.txt", false);

  EXPECT_FALSE(fs::exists(o.cloud() / "a.txt"));
  EXPECT_FALSE(fs::exists(o.cloud() / "Old"));
  EXPECT_EQ(read_file(o.cloud().parent_path() / "outside.txt"), "not the account's");
  EXPECT_TRUE(fs::exists(o.cloud()));
  // Deleting "Old" also removes the entries beneath it, here "Old/Deeper/p.txt", although no such
  // file was ever written online.
  EXPECT_TRUE(record.online_files.empty());
  EXPECT_TRUE(record.closed_folders.empty());
  // The local folder held nothing but a placeholder two levels down; that goes, and the emptied
  // folders go with it.
  EXPECT_FALSE(fs::exists(o.local() / "Old"));
  auto said = o.messages();
  ASSERT_EQ(said.size(), 5u);
  EXPECT_EQ(said[0], "info: \"a.txt\" is deleted online too.");
  EXPECT_EQ(said[1], "info: \"Old\" is deleted online too.");
  EXPECT_EQ(said[2], "error: Cannot delete ../outside.txt online: the path ../outside.txt leads outside the account folder");
  // The two double spaces are right: the empty path is printed between them.
  EXPECT_EQ(said[3], "error: Cannot delete  online: the path  leads outside the account folder");
  EXPECT_TRUE(said[4].starts_with("error: Cannot delete missing.txt online: operations/deletefile: ")) << said[4];
}

TEST(RemovePlaceholders, FolderAndTopLevel) {
  Online o;
  auto& e = o.engine();
  write_file(o.local() / "top.txt.wrenharbor", "");
  write_file(o.local() / "Closed.wrenharbor", "");
  write_file(o.local() / "Docs/b.txt.wrenharbor", "");
  write_file(o.local() / "Docs/Sub/c.txt.wrenharbor", "");
  write_file(o.local() / "Docs/real.txt", "mine");
  ondemand::OnDemand record;
  record.online_files = {"top.txt", "Docs/b.txt", "Docs/Sub/c.txt"};
  record.closed_folders = {"Closed"};
  record.open_folders = {"Docs", "Docs/Sub"};
  // Records the ids before the record is saved. Without them the later check that "top.txt" has no
  // id would hold even if nothing had been removed.
  record.record_ids(o.local(), {});
  // The calls below get an account id and read the record from its file, unlike move_online and
  // delete_online, which are handed the record.
  o.save(record);

  // Reaches just the file placeholders directly in the account folder. The placeholder of the
  // closed folder and everything inside Docs stay as they are.
  e.remove_root_placeholders("acct");
  EXPECT_FALSE(fs::exists(o.local() / "top.txt.wrenharbor"));
  EXPECT_TRUE(fs::exists(o.local() / "Closed.wrenharbor"));
  EXPECT_TRUE(fs::exists(o.local() / "Docs/b.txt.wrenharbor"));
  auto saved = o.record();
  EXPECT_EQ(saved.online_files, (std::set<std::string>{"Docs/Sub/c.txt", "Docs/b.txt"}));
  EXPECT_FALSE(saved.ids.contains("top.txt"));

  e.remove_placeholders("acct", "Docs");
  // Sub held nothing but a placeholder, so it disappears as a whole, while Docs remains because of
  // the user's real.txt. Both folders leave open_folders all the same.
  EXPECT_FALSE(fs::exists(o.local() / "Docs/Sub"));
  EXPECT_EQ(read_file(o.local() / "Docs/real.txt"), "mine");
  saved = o.record();
  EXPECT_TRUE(saved.online_files.empty());
  EXPECT_EQ(saved.open_folders, std::set<std::string>{});
  EXPECT_EQ(saved.closed_folders, std::set<std::string>{"Closed"});

  // A failure is reported with the folder; "/" stands for the top level.
  fs::remove(ondemand::OnDemand::file("acct"));
  // A folder in place of the record file makes reading it fail, and the entry inside keeps a plain
  // remove from clearing it away.
  fs::create_directories(ondemand::OnDemand::file("acct") / "blocker");
  e.remove_placeholders("acct", "Docs");
  e.remove_root_placeholders("acct");
  e.remove_placeholders("nobody", "Docs");
  auto said = o.messages();
  // Three calls give two messages: an unknown account is passed over in silence.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_TRUE(said[0].starts_with("error: Cannot remove the placeholders of Docs: cannot read the list of the files "
                                  "that are only online: "))
      << said[0];
  EXPECT_TRUE(said[1].starts_with("error: Cannot remove the placeholders of /: cannot read the list of the files "
                                  "that are only online: "))
      << said[1];
}

// A source path that leaves the account folder never reaches rclone.
TEST(Moves, AnUnsafeSourceIsRefused) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  write_file(o.cloud().parent_path() / "outside.txt", "not the account's");
  write_file(o.local() / "Docs/x.txt.wrenharbor", "");
  ondemand::OnDemand record;
  record.open_folders = {"Docs"};
  // The path is even listed in the record; that must not be enough to let it through.
  record.online_files = {"../outside.txt"};
  // A full copy, so that the comparison in the loop catches a change to any compared part of the
  // record.
  const auto before = record;
  // Runs the move once as a file and once as a folder, since the path has to be refused in both
  // cases.
  for (bool folder : {false, true}) {
    e.move_online(a, record, "../outside.txt", "Docs/x.txt", folder);
    EXPECT_EQ(read_file(o.cloud().parent_path() / "outside.txt"), "not the account's");
    EXPECT_FALSE(fs::exists(o.cloud() / "Docs/x.txt"));
    EXPECT_EQ(record, before);
    // Exactly one message is expected in each pass, so messages() must hand out the earlier ones
    // just once.
    EXPECT_EQ(o.messages(), std::vector<std::string>{"error: Cannot move ../outside.txt to Docs/x.txt online: the path "
                                                     "../outside.txt leads outside the account folder"});
  }
  // The placeholder the user moved there goes, as for any move that fails.
  EXPECT_FALSE(fs::exists(o.local() / "Docs/x.txt.wrenharbor"));
}

}  // namespace
