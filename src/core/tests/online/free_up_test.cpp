// Freeing up space against a real rclone daemon: only files equal to their online copies
// become placeholders, and a real bisync afterwards keeps them online.

#include <gtest/gtest.h>

#include "online_fixture.hpp"

namespace {

using namespace online_tests;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

// Drops every other event type but keeps the order of the SyncProgress events, so a test can
// compare the whole counter sequence in one step.
std::vector<std::string> progress_texts(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& event : events)
    if (const auto* p = event.get<Event::SyncProgress>()) out.push_back(p->status);
  return out;
}

TEST(FreeUp, OnlyEqualFilesAreFreedAndABisyncKeepsThemOnline) {
  Online o;
  auto& e = o.engine();
  auto& a = o.account();
  a.online_only = {"Docs"};
  a.needs_resync = false;
  // The cast gives both pointers the same type; a braced list in a range-for needs one element
  // type, and the address of the non-const local_dir is a plain fs::path*.
  for (const fs::path* side : {&o.cloud(), static_cast<const fs::path*>(&a.local_dir)}) {
    write_file(*side / "Docs/same.txt", "same content");
    write_file(*side / "Other/kept.txt", "kept");
  }
  // Both versions of changed.txt are 11 bytes long, because the local one has two spaces. Their
  // sizes match, so a comparison by size alone would free the file and lose the local text.
  write_file(o.cloud() / "Docs/changed.txt", "online text");
  write_file(a.local_dir / "Docs/changed.txt", "local  text");
  write_file(a.local_dir / "Docs/only_here.txt", "new");
  // The queue names same.txt twice, by itself and through its folder, and the summary below still
  // counts it as 1 file. Other is queued too but is not in online_only, so kept.txt must stay
  // although both copies are equal.
  a.pending_free = {"Docs", "Docs/same.txt", "Other"};

  e.free_up("acct");
  EXPECT_TRUE(o.account().pending_free.empty());
  // The flag was set to false above, so free_up itself must have asked for the resync.
  EXPECT_TRUE(o.account().needs_resync);
  EXPECT_TRUE(fs::exists(a.local_dir / "Docs/same.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(a.local_dir / "Docs/same.txt"));
  EXPECT_EQ(read_file(a.local_dir / "Docs/changed.txt"), "local  text");
  EXPECT_EQ(read_file(a.local_dir / "Docs/only_here.txt"), "new");
  EXPECT_EQ(read_file(a.local_dir / "Other/kept.txt"), "kept");
  EXPECT_EQ(o.record().online_files, std::set<std::string>{"Docs/same.txt"});
  // Loading the settings again shows that the emptied queue and the resync flag were saved, not
  // just changed in memory. Otherwise a restart would bring the old queue back.
  auto saved = wrenharbor_core::settings::Settings::load();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->accounts.at(0).pending_free.empty());
  EXPECT_TRUE(saved->accounts.at(0).needs_resync);

  auto events = o.drain();
  // The number is the count of files handled before the current one, so the sequence starts at 0
  // and ends at 3 of 4, with no "4 of 4" line.
  EXPECT_EQ(progress_texts(events), (std::vector<std::string>{
                                        "Freeing up space: 0 of 4 files",
                                        "Freeing up space: 1 of 4 files",
                                        "Freeing up space: 2 of 4 files",
                                        "Freeing up space: 3 of 4 files",
                                    }));
  // same.txt is the 1 file that was freed. changed.txt, which differs, and only_here.txt, which
  // has no online copy, are the 2 that stay.
  EXPECT_EQ(texts(events), (std::vector<std::string>{
                               "info: The space of 1 file is free. The file is only online now.",
                               "info: 2 files stay on this computer, because they are not the same as the online files.",
                           }));

  // A real resync with the record's exclude rules leaves the freed file online.
  auto rules = o.record().exclude_rules();
  // A resync copies files that one side lacks from the other. Without the exclude rules it would
  // download same.txt again and upload its placeholder, which the four checks after the call rule
  // out. The workdir lies in the test's home, so that bisync keeps its listings there.
  auto synced = e.rclone.client().call(
      "sync/bisync", {{"path1", a.local_dir.string()},
                      {"path2", a.remote_fs()},
                      {"resync", true},
                      {"workdir", (o.home() / "bisync").string()},
                      {"maxDelete", 50},
                      {"_filter", {{"ExcludeRule", rules}}}});
  ASSERT_TRUE(synced) << synced.error().render();
  EXPECT_EQ(read_file(o.cloud() / "Docs/same.txt"), "same content");
  EXPECT_TRUE(fs::exists(a.local_dir / "Docs/same.txt.wrenharbor"));
  EXPECT_FALSE(fs::exists(a.local_dir / "Docs/same.txt"));
  EXPECT_FALSE(fs::exists(o.cloud() / "Docs/same.txt.wrenharbor"));
}

TEST(FreeUp, NothingQueuedOrNoRecordChangesNothing) {
  Online o;
  auto& e = o.engine();
  o.account().online_only = {"Docs"};
  write_file(o.local() / "Docs/a.txt", "a");
  write_file(o.cloud() / "Docs/a.txt", "a");
  // Docs is online-only and both copies of a.txt are equal, so the empty queue is the one thing
  // that keeps the file here. The second call uses an id that no account has; both calls must end
  // without an event.
  e.free_up("acct");
  e.free_up("nobody");
  EXPECT_TRUE(o.drain().empty());

  // A record that cannot be read: nothing is freed, and the queue is consumed.
  write_file(ondemand::OnDemand::file("acct"), "{not json");
  o.account().pending_free = {"Docs"};
  e.free_up("acct");
  EXPECT_TRUE(o.account().pending_free.empty());
  // The file could have been freed by its content; it stays because the record could not be read.
  EXPECT_EQ(read_file(o.local() / "Docs/a.txt"), "a");
  auto said = texts(o.drain());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("error: Cannot free up space: cannot read the list of the files that are only online: "))
      << said[0];
}

TEST(FreeUp, FilesThatCannotBeComparedStay) {
  Online o;
  auto& e = o.engine();
  o.account().online_only = {"Docs"};
  for (const char* name : {"Docs/a.txt", "Docs/b.txt"}) {
    write_file(o.local() / name, "same");
    write_file(o.cloud() / name, "same");
  }
  o.account().pending_free = {"Docs"};
  // The copies are equal, so they would be freed if rclone could answer. Stopping the daemon makes
  // each comparison fail, and a failed comparison must count as "not the same".
  e.rclone.stop();
  e.free_up("acct");
  EXPECT_EQ(read_file(o.local() / "Docs/a.txt"), "same");
  EXPECT_EQ(read_file(o.local() / "Docs/b.txt"), "same");
  // Both event types go into one list, because progress_texts and texts would each lose the order
  // between a progress line and the message that belongs to it.
  std::vector<std::string> seen;
  for (const auto& event : o.drain()) {
    if (const auto* p = event.get<Event::SyncProgress>()) seen.push_back("progress: " + p->status);
    if (const auto* i = event.get<Event::Info>()) seen.push_back("info: " + i->text);
  }
  // Each file's message follows its own progress line.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "progress: Freeing up space: 0 of 2 files");
  EXPECT_EQ(seen[2], "progress: Freeing up space: 1 of 2 files");
  // The messages sit between the progress lines: index 1 belongs to a.txt and index 3 to b.txt.
  // Just the start is compared, since the rest of the text comes from the failed connection.
  for (std::size_t i : {1u, 3u}) {
    const std::string file = i == 1 ? "Docs/a.txt" : "Docs/b.txt";
    EXPECT_TRUE(seen[i].starts_with("info: \"" + file + "\" stays on this computer, because Wrenharbor cannot compare "
                                    "it with the online file: operations/fsinfo: no connection to rclone"))
        << seen[i];
  }
  // Files that could not be compared are counted in the same summary as files that differ.
  EXPECT_EQ(seen[4], "info: 2 files stay on this computer, because they are not the same as the online files.");
  EXPECT_TRUE(o.record().online_files.empty());
}

TEST(FreeUp, RootFilesOfAnOnDemandRoot) {
  Online o;
  auto& e = o.engine();
  o.account().root_on_demand = true;
  write_file(o.local() / "top.txt", "top");
  write_file(o.cloud() / "top.txt", "top");
  write_file(o.local() / "Folder/inner.txt", "in");
  write_file(o.cloud() / "Folder/inner.txt", "in");
  // The empty path stands for the files directly in the account folder. Folder/inner.txt is queued
  // by name, but root_on_demand does not reach into Folder, so that file stays.
  o.account().pending_free = {"", "Folder/inner.txt"};
  e.free_up("acct");
  EXPECT_TRUE(fs::exists(o.local() / "top.txt.wrenharbor"));
  EXPECT_EQ(read_file(o.local() / "Folder/inner.txt"), "in");  // its folder keeps its own state
  EXPECT_EQ(texts(o.drain()), std::vector<std::string>{"info: The space of 1 file is free. The file is only online now."});
}

// The online item's "IsDir" of any type: only the JSON value true marks a folder.
TEST(FreeUp, AnOnlineItemIsAFolderOnlyWhenItSaysTrue) {
  Online o;
  auto& e = o.engine();
  // The three bytes match the "Size":3 in the reply below, so the size cannot be the reason for a
  // "not the same" answer.
  write_file(o.local() / "Docs/a.txt", "abc");
  auto stamp = ondemand::stamp(o.local(), "Docs/a.txt");
  ASSERT_TRUE(stamp);
  // One reply for the provider's hashes, the online item and the local hash alike.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"true", false}, {"false", true}, {"\"yes\"", true}, {"1", true}, {"null", true},
  };
  // Each case pairs the JSON text put in for IsDir with the expected answer. With true the item is
  // a folder and cannot equal a file; "yes", 1 and null count as a file, which then compares
  // equal.
  for (const auto& [is_dir, same] : cases) {
    // The local hash is "ABC" and the online one "abc". The cases that expect true therefore also
    // show that the letter case of a hash does not matter.
    const std::string body = R"({"Hashes":["md5"],"hash":"ABC","item":{"IsDir":)" + is_dir +
                             R"(,"Size":3,"Hashes":{"md5":"abc"}}})";
    CannedRclone canned(e, body);
    // Declared outside the macro, so that the checks after it can still read a value if the call
    // throws.
    wrenharbor_core::Result<bool> answer = false;
    EXPECT_NO_THROW(answer = e.same_online(o.account(), "Docs/a.txt", *stamp)) << body;
    ASSERT_TRUE(answer) << body << ": " << answer.error().render();
    EXPECT_EQ(*answer, same) << body;
  }
}

}  // namespace
