// The placeholder refresh before a sync, the deletion rule, and opening placeholders.

#include <gtest/gtest.h>

#include "online_fixture.hpp"

namespace {

using namespace online_tests;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

// The same visible name in two spellings: here "é" is one code point (bytes C3 A9), below it is a
// plain "e" followed by a combining accent (CC 81). After "Caf" the second has byte 65, which is
// less than C3, so cafe_d sorts before cafe_c in a std::set.
const std::string cafe_c = "Caf\xC3\xA9";
const std::string cafe_d = "Cafe\xCC\x81";

TEST(Refresh, WalksEveryOpenFolderOnceBreadthFirst) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  // Makes the account folder itself a root beside "Docs": top.txt gets a placeholder, while
  // "Photos", a folder at that level which is not in online_only, gets none.
  a.root_on_demand = true;
  a.online_only = {"Docs"};
  // Covers everything below it too: q.txt and Sub/r.txt are online and both folders are open in
  // the record, yet neither may get a placeholder.
  a.pending_deletes = {"Docs/Pending"};
  for (const char* f : {"top.txt", "Photos/p.jpg", "Docs/a.txt", "Docs/Old/x.txt", "Docs/New/inner.txt",
                        "Docs/New/Deeper/d.txt", "Docs/Pending/q.txt", "Docs/Pending/Sub/r.txt", "Docs/deleted.txt",
                        "Docs/c.txt"})
    write_file(o.cloud() / f, "online");
  // A real folder the record does not know. The walk must mark it open and list it in the same
  // refresh, so inner.txt becomes a placeholder and Deeper, which is missing here, a closed
  // folder.
  fs::create_directories(o.local() / "Docs/New");
  // A real file under a name the record below holds as online-only, which is the conflict case:
  // the file becomes c.conflict1.txt and the placeholder takes its place.
  write_file(o.local() / "Docs/c.txt", "mine");
  ondemand::OnDemand record;
  // "Docs/Gone" is neither online nor on disk, so listing "Docs" drops it. The two "Docs/Zed"
  // entries survive that listing because removals only look at direct children of the listed
  // folder, and "Docs/Zed" itself is not recorded; listing them then fails.
  record.open_folders = {"Docs", "Docs/Gone", "Docs/Pending", "Docs/Pending/Sub", "Docs/Zed/" + cafe_c,
                         "Docs/Zed/" + cafe_d};
  record.online_files = {"Docs/c.txt"};
  o.save(record);
  engine::Runtime& runtime = e.runtimes["acct"];
  // The snapshot says deleted.txt was synced before. It is online but missing here, so the user
  // deleted it, and it must not return as a new online file.
  runtime.snapshot = wrenharbor_core::snapshot::Snapshot{"acct", a.local_dir, {{"Docs/deleted.txt", {6, 1, 0}}}};

  ASSERT_TRUE(e.refresh_placeholders("acct"));
  // Placeholders for what is only online; the account folder's own folders are left alone.
  for (const char* p : {"top.txt.wrenharbor", "Docs/a.txt.wrenharbor", "Docs/Old.wrenharbor",
                        "Docs/New/inner.txt.wrenharbor", "Docs/New/Deeper.wrenharbor", "Docs/c.txt.wrenharbor"})
    EXPECT_TRUE(fs::exists(o.local() / p)) << p;
  for (const char* p : {"Photos", "Photos.wrenharbor", "Docs/Old", "Docs/deleted.txt.wrenharbor", "Docs/Pending",
                        "Docs/Pending.wrenharbor"})
    EXPECT_FALSE(fs::exists(o.local() / p)) << p;
  EXPECT_EQ(read_file(o.local() / "Docs/c.conflict1.txt"), "mine");

  auto saved = o.record();
  EXPECT_EQ(saved.online_files, (std::set<std::string>{"Docs/New/inner.txt", "Docs/a.txt", "Docs/c.txt", "top.txt"}));
  EXPECT_EQ(saved.closed_folders, (std::set<std::string>{"Docs/New/Deeper", "Docs/Old"}));
  EXPECT_TRUE(saved.is_open("Docs/New"));
  EXPECT_FALSE(saved.is_open("Docs/Gone"));
  EXPECT_TRUE(saved.is_open("Docs/Pending"));  // waits for the user's decision, with what is below
  EXPECT_TRUE(saved.is_open("Docs/Pending/Sub"));
  EXPECT_TRUE(saved.ids.contains("Docs/New"));
  EXPECT_TRUE(saved.ids.contains("top.txt"));
  // Identities are kept for what lies below a root, not for the root itself.
  EXPECT_FALSE(saved.ids.contains("Docs"));

  // "Docs" is listed first (its conflict message), then the unlistable folder; its two
  // spellings are listed once, under the first in byte order.
  auto said = o.messages();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "info: \"Docs/c.txt\" is only online, but a file with this name is on this computer. "
                     "Wrenharbor gives the local file a conflict name, and syncs it.");
  // Only the start is compared, since the rest is the error text that comes back from the listing.
  EXPECT_TRUE(said[1].starts_with("info: Cannot list \"Docs/Zed/" + cafe_d +
                                  "\" online, so its placeholders stay as they are: operations/list: "))
      << said[1];

  // A second refresh changes nothing and says nothing but the unlistable folder.
  ASSERT_TRUE(e.refresh_placeholders("acct"));
  // The conflict is settled by now, with a placeholder at c.txt and no real file, so its message
  // must not come again.
  EXPECT_EQ(o.messages().size(), 1u);
  EXPECT_EQ(o.record(), saved);

  // Without roots the record is emptied.
  a.root_on_demand = false;
  // Both settings have to go: either one alone would still leave a root to walk.
  a.online_only.clear();
  ASSERT_TRUE(e.refresh_placeholders("acct"));
  EXPECT_EQ(o.record(), ondemand::OnDemand{});
}

// An account folder whose "Docs" is online-only with the given files as placeholders,
// refreshed once so that their identities are recorded.
void tracked(Online& o, int files) {
  // Numbering from 100 keeps three digits in each name, so byte order is also number order and
  // f100.txt is the first to be reported. Sub becomes a closed folder and does not count in
  // online_files.
  o.account().online_only = {"Docs"};
  for (int i = 0; i < files; ++i) write_file(o.cloud() / ("Docs/f" + std::to_string(100 + i) + ".txt"), "x");
  write_file(o.cloud() / "Docs/Sub/s.txt", "s");
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(o.engine().refresh_placeholders("acct"));
  auto record = o.record();
  ASSERT_EQ(record.online_files.size(), static_cast<std::size_t>(files));
  // Drops the events of the setup, so that a test which counts messages sees only its own.
  o.drain();
}

// The range is half open: 0 to 20 removes f100 up to f119. Only the local placeholders go; the
// online files are left for the refresh to handle.
void delete_placeholders(Online& o, int from, int to) {
  for (int i = from; i < to; ++i) fs::remove(o.local() / ("Docs/f" + std::to_string(100 + i) + ".txt.wrenharbor"));
}

// Looks at "Docs" alone, not below it, so Sub and its s.txt never count.
std::size_t cloud_files(Online& o) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(o.cloud() / "Docs")) n += entry.is_regular_file();
  return n;
}

TEST(DeletionRule, TwentyGoAtOnceMoreAreAsked) {
  Online o;
  tracked(o, 22);
  // Twenty is the largest number that goes without a question: 22 files less 20 leaves f120 and
  // f121 online.
  delete_placeholders(o, 0, 20);
  ASSERT_TRUE(o.engine().refresh_placeholders("acct"));
  EXPECT_EQ(cloud_files(o), 2u);
  EXPECT_TRUE(o.account().pending_deletes.empty());
  auto said = o.messages();
  ASSERT_EQ(said.size(), 20u);
  EXPECT_EQ(said[0], "info: \"Docs/f100.txt\" is deleted online too.");
  EXPECT_EQ(o.record().online_files.size(), 2u);

  // The remaining two plus nineteen new ones: 21 always ask.
  for (int i = 22; i < 41; ++i) write_file(o.cloud() / ("Docs/f" + std::to_string(100 + i) + ".txt"), "x");
  // This refresh gives the 19 new files placeholders and records them. Without it their later
  // absence would not be seen as a deletion by the user.
  ASSERT_TRUE(o.engine().refresh_placeholders("acct"));
  o.drain();
  // Removes f120 up to f140, which is 21 placeholders and one more than goes at once. All of them
  // wait; it is not 20 deleted and one asked.
  delete_placeholders(o, 20, 41);
  ASSERT_TRUE(o.engine().refresh_placeholders("acct"));
  EXPECT_EQ(cloud_files(o), 21u);
  EXPECT_EQ(o.account().pending_deletes.size(), 21u);
  said = o.messages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "info: You deleted 21 placeholders. Wrenharbor asks before it deletes the files online.");
  // Nothing below a pending deletion comes back, and asking again adds nothing.
  EXPECT_FALSE(fs::exists(o.local() / "Docs/f120.txt.wrenharbor"));
  ASSERT_TRUE(o.engine().refresh_placeholders("acct"));
  EXPECT_TRUE(o.messages().empty());
  // Loads the settings from disk again: the question has to outlast the running engine, not only
  // sit in its memory.
  EXPECT_TRUE(wrenharbor_core::settings::Settings::load()->accounts.at(0).pending_deletes.contains("Docs/f140.txt"));
}

// Each case deletes a single placeholder, far below the limit of twenty, so only the named
// condition can be what makes the engine ask.
TEST(DeletionRule, FoldersPendingDeletesAndProvidersWithoutTrashAsk) {
  struct Case {
    const char* what;
    std::string provider;
    bool folder;
    bool one_pending;
  };
  for (const Case& c : {Case{"a folder", "onedrive", true, false}, Case{"something pending", "onedrive", false, true},
                        Case{"no online trash", "nextcloud", false, false}}) {
    Online o(c.provider);
    tracked(o, 2);
    // Set after the setup refresh, so only the refresh under test meets a list that is not empty.
    if (c.one_pending) o.account().pending_deletes = {"Docs/earlier.txt"};
    if (c.folder)
      fs::remove(o.local() / "Docs/Sub.wrenharbor");
    else
      delete_placeholders(o, 0, 1);
    ASSERT_TRUE(o.engine().refresh_placeholders("acct"));
    EXPECT_EQ(cloud_files(o), 2u) << c.what;
    // cloud_files does not see into Sub, so the folder case needs this check of its own.
    EXPECT_TRUE(fs::exists(o.cloud() / "Docs/Sub/s.txt")) << c.what;
    EXPECT_EQ(o.account().pending_deletes.contains(c.folder ? "Docs/Sub" : "Docs/f100.txt"), true) << c.what;
    EXPECT_EQ(o.messages(), std::vector<std::string>{"info: You deleted 1 placeholder. Wrenharbor asks before it "
                                                     "deletes the file online."})
        << c.what;
  }
}

TEST(Refresh, MovedAndUnwrappedPlaceholdersReachTheCloud) {
  Online o;
  tracked(o, 3);
  auto& e = o.engine();
  fs::create_directories(o.local() / "Docs/Sub");  // the user opened Sub by hand
  // A rename keeps the file's identity, which is how detection pairs the old and new names. With
  // the suffix kept it is a move; without it, as on the next line, it is a request for the
  // content.
  fs::rename(o.local() / "Docs/f100.txt.wrenharbor", o.local() / "Docs/moved.txt.wrenharbor");
  fs::rename(o.local() / "Docs/f101.txt.wrenharbor", o.local() / "Docs/f101.txt");
  ASSERT_TRUE(e.refresh_placeholders("acct"));
  EXPECT_TRUE(fs::exists(o.cloud() / "Docs/moved.txt"));
  EXPECT_FALSE(fs::exists(o.cloud() / "Docs/f100.txt"));
  ASSERT_EQ(e.downloads.size(), 1u);
  EXPECT_EQ(e.downloads[0].path, "Docs/f101.txt");
  // Unwrapping asks for the content only; opening the placeholder through open_placeholder sets
  // this flag.
  EXPECT_FALSE(e.downloads[0].open);
  // Until the download ends the placeholder is back in place of the empty file.
  EXPECT_TRUE(fs::exists(o.local() / "Docs/f101.txt.wrenharbor"));
  // Has to be read before finish_downloads, which drains the same channel.
  auto said = o.messages();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "info: \"Docs/f100.txt\" is now \"Docs/moved.txt\" online too.");
  EXPECT_EQ(said[1], "info: Downloading \"Docs/f101.txt\"…");
  o.finish_downloads();
  EXPECT_EQ(read_file(o.local() / "Docs/f101.txt"), "x");
  EXPECT_FALSE(fs::exists(o.local() / "Docs/f101.txt.wrenharbor"));
}

TEST(Refresh, UnwrappedUnderANewNameMovesFirstOrOnlyDropsTheEmptyFile) {
  Online o;
  tracked(o, 3);
  auto& e = o.engine();
  // A name that is free online: the file moves there online and then comes down.
  fs::rename(o.local() / "Docs/f100.txt.wrenharbor", o.local() / "Docs/renamed.txt");
  // A name that is taken online: only the empty file goes; nothing moves or comes down.
  fs::rename(o.local() / "Docs/f101.txt.wrenharbor", o.local() / "Docs/f102.txt");
  // At this point f102.txt exists twice here: as its own placeholder and as the empty file that
  // used to be f101's placeholder.
  ASSERT_TRUE(e.refresh_placeholders("acct"));
  EXPECT_TRUE(fs::exists(o.cloud() / "Docs/renamed.txt"));
  EXPECT_FALSE(fs::exists(o.cloud() / "Docs/f100.txt"));
  // Both online files keep their content: f101 was not moved over f102.
  EXPECT_EQ(read_file(o.cloud() / "Docs/f101.txt"), "x");
  EXPECT_EQ(read_file(o.cloud() / "Docs/f102.txt"), "x");
  ASSERT_EQ(e.downloads.size(), 1u);
  EXPECT_EQ(e.downloads[0].path, "Docs/renamed.txt");
  // Left in place, the empty file would be a real file under an online-only name, which planning
  // treats as a conflict to rename.
  EXPECT_FALSE(fs::exists(o.local() / "Docs/f102.txt"));
  for (const char* p : {"Docs/f101.txt.wrenharbor", "Docs/f102.txt.wrenharbor", "Docs/renamed.txt.wrenharbor"})
    EXPECT_TRUE(fs::exists(o.local() / p)) << p;
  EXPECT_FALSE(fs::exists(o.local() / "Docs/f100.txt.wrenharbor"));
  EXPECT_EQ(o.record().online_files,
            (std::set<std::string>{"Docs/f101.txt", "Docs/f102.txt", "Docs/renamed.txt"}));
  // Exactly two messages: dropping the empty file and restoring f101's placeholder happen
  // silently.
  EXPECT_EQ(o.messages(), (std::vector<std::string>{"info: \"Docs/f100.txt\" is now \"Docs/renamed.txt\" online too.",
                                                    "info: Downloading \"Docs/renamed.txt\"…"}));
  o.finish_downloads();
  EXPECT_EQ(read_file(o.local() / "Docs/renamed.txt"), "x");
  EXPECT_FALSE(fs::exists(o.local() / "Docs/renamed.txt.wrenharbor"));
}

TEST(OpenPlaceholder, FolderOpensFileDownloadsOthersAreRefused) {
  Online o;
  tracked(o, 1);
  auto& e = o.engine();
  // One call does the whole change: it creates the folder, fills it with placeholders from the
  // online listing, removes the folder's placeholder and moves the record entry from closed to
  // open.
  e.open_placeholder(o.local() / "Docs/Sub.wrenharbor");
  EXPECT_TRUE(fs::is_directory(o.local() / "Docs/Sub"));
  EXPECT_TRUE(fs::exists(o.local() / "Docs/Sub/s.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(o.local() / "Docs/Sub.wrenharbor"));
  auto record = o.record();
  EXPECT_TRUE(record.is_open("Docs/Sub"));
  EXPECT_FALSE(record.closed_folders.contains("Docs/Sub"));
  auto events = o.drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].get<Event::OpenFile>());
  EXPECT_EQ(events[0].get<Event::OpenFile>()->path, o.local() / "Docs/Sub");

  e.open_placeholder(o.local() / "Docs/f100.txt.wrenharbor");
  ASSERT_EQ(e.downloads.size(), 1u);
  EXPECT_TRUE(e.downloads[0].open);
  // Clears what starting the download reported, so the list below holds only the three refusals.
  o.drain();

  // It has the suffix but no entry in the record; the suffix alone does not make a placeholder
  // that can be opened.
  write_file(o.local() / "Docs/unknown.wrenharbor", "");
  write_file(o.local() / "Docs/real.txt", "r");
  const std::string local = o.local().string();
  e.open_placeholder(o.local() / "Docs/unknown.wrenharbor");
  e.open_placeholder(o.local() / "Docs/real.txt");
  e.open_placeholder(o.home() / "elsewhere.txt.wrenharbor");
  EXPECT_EQ(o.messages(),
            (std::vector<std::string>{
                "error: Cannot open " + local + "/Docs/unknown.wrenharbor: Wrenharbor does not know this placeholder. "
                                                "The next sync updates the placeholders.",
                "error: Cannot open " + local + "/Docs/real.txt: this is not a placeholder of Wrenharbor",
                "error: Cannot open " + (o.home() / "elsewhere.txt.wrenharbor").string() +
                    ": this file is not in the folder of an account",
            }));
}

// An unwrapped placeholder whose download cannot start: the error names the file.
TEST(Refresh, AnUnwrappedPlaceholderWhoseDownloadCannotStart) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  // The state an unwrapped placeholder leaves: an empty file under the real name. apply_found is
  // called directly, so no detection or recorded identity is needed.
  write_file(o.local() / "Docs/a.pdf", "");
  ondemand::OnDemand record;
  record.open_folders = {"Docs"};
  record.online_files = {"Docs/a.pdf"};
  {
    // rclone answers, but with no job id.
    CannedRclone canned(e, "{}");
    // Old and new path are equal, so no online move comes first and the download is the only step
    // that can fail.
    e.apply_found(a, record, {{ondemand::Found::UnwrappedPlaceholder{"Docs/a.pdf", "Docs/a.pdf"}}});
  }
  EXPECT_EQ(o.messages(), std::vector<std::string>{"error: Cannot download Docs/a.pdf: rclone did not return a job id"});
  EXPECT_TRUE(e.downloads.empty());
  // The empty file goes even though the download failed, and the record keeps its entry. With
  // neither file nor placeholder on disk, planning then answers with RestorePlaceholder.
  EXPECT_FALSE(fs::exists(o.local() / "Docs/a.pdf"));
  EXPECT_TRUE(record.online_files.contains("Docs/a.pdf"));
}

}  // namespace
