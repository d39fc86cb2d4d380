/*
 * Exercises snapshots, which map relative paths to size, seconds and nanoseconds, through their
 * whole life. Trees built in temporary folders are walked by `take` with a filter or an account,
 * the result is written and read back as JSON, and snapshots built by hand are matched against an
 * account or compared with `diff` and `added`. Time stamps that matter are set explicitly after
 * the file is written, so expected entries are exact. Lists gathered from a walk or a map are
 * sorted before comparison, so the tests don't depend on iteration order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::snapshot;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// The same visible word in two byte spellings: here é is the single code point U+00E9, below it is
// a plain e followed by the combining accent U+0301. Paths are compared by bytes, so the two count
// as different files.
const std::string cafe_c = "Caf\xC3\xA9";
const std::string cafe_d = "Cafe\xCC\x81";

void set_time(const fs::path& file, std::int64_t sec, long nsec) {
  // The first element is the access time, the second the modification time; the snapshot entry is
  // checked against the latter.
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  // A failed ASSERT in a helper returns from the helper alone, so the calling test would carry on
  // with the wrong time but still be reported as failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Files at the top and inside "Kept" belong to the account; placeholders never do.
bool synced(std::string_view path) {
  // Tested before the folder rule, otherwise "Kept/b.wrenharbor" would be accepted for its prefix.
  if (path.ends_with(".wrenharbor")) return false;
  return path.find('/') == std::string_view::npos || path.starts_with("Kept/");
}

TEST(Snapshot, TakeRecordsSyncedRegularFilesOnly) {
  TempDir dir;
  TempDir elsewhere;
  write_file(elsewhere / "far.txt", "far");
  write_file(dir / "top.txt", "twelve bytes");
  set_time(dir / "top.txt", 1700000000, 250000000);
  write_file(dir / "old.txt", "x");
  // The system stores a time before 1970 as a floored second plus a positive fraction: -2 s + 0.5
  // s = -1.5 s. The snapshot instead rounds the seconds toward zero and keeps the size of the
  // fraction, hence -1 and 500000000 expected below.
  set_time(dir / "old.txt", -2, 500000000);  // 1.5 s before 1970
  write_file(dir / "Kept/Deep/a.txt", "a");
  write_file(dir / "Kept/b.wrenharbor", "");
  write_file(dir / "Kept/.DS_Store", "junk");
  write_file(dir / "Kept/._hidden/c.txt", "below a junk folder");
  write_file(dir / "NotSynced/d.txt", "walked, not recorded");
  // Neither link may be followed or recorded: far.txt lies outside the tree, and top.txt would
  // otherwise appear a second time under Kept.
  fs::create_directory_symlink(elsewhere.path(), dir / "Kept/linked");
  fs::create_symlink(dir / "top.txt", dir / "Kept/file-link");
  // A pipe is neither a regular file nor a folder, so it must be passed over without asking the
  // filter.
  ASSERT_EQ(::mkfifo((dir / "Kept/pipe").c_str(), 0600), 0);

  std::vector<std::string> asked;
  auto snap = Snapshot::take("acct1", dir.path(), [&](std::string_view path) {
    asked.emplace_back(path);
    return synced(path);
  });
  EXPECT_EQ(snap.remote, "acct1");
  EXPECT_EQ(snap.local_dir, dir.path());
  Snapshot::Files expected{
      {"top.txt", {12, 1700000000, 250000000}},
      {"old.txt", {1, -1, 500000000}},
  };
  // Three remain of the five paths asked about: the placeholder and the file in NotSynced are
  // refused by the filter.
  ASSERT_EQ(snap.files.size(), 3u);
  EXPECT_EQ(snap.files.at("top.txt"), expected.at("top.txt"));
  EXPECT_EQ(snap.files.at("old.txt"), expected.at("old.txt"));
  // Its time was not set, so just the size is predictable.
  EXPECT_EQ(snap.files.at("Kept/Deep/a.txt").size, 1u);
  // The filter is asked about files only, and only outside junk folders.
  std::sort(asked.begin(), asked.end());
  // NotSynced/d.txt is here because folders are entered whatever the filter would say of them;
  // refusal happens file by file.
  EXPECT_EQ(asked, (std::vector<std::string>{"Kept/Deep/a.txt", "Kept/b.wrenharbor", "NotSynced/d.txt", "old.txt",
                                             "top.txt"}));

  auto again = Snapshot::take("acct1", dir.path(), synced);
  EXPECT_EQ(again, snap);
  // A folder that can't be opened gives an empty snapshot rather than an error, so a caller can't
  // tell it from an empty folder by the files alone.
  EXPECT_TRUE(Snapshot::take("acct1", dir / "missing", synced).files.empty());
}

TEST(Snapshot, OfAnAccountTakesItsIdAndWhatItSyncs) {
  TempDir dir;
  write_file(dir / "top.txt", "t");
  write_file(dir / "top.txt.wrenharbor", "");
  write_file(dir / "Kept/a.txt", "a");
  write_file(dir / "Other/b.txt", "b");
  wrenharbor_core::settings::Account account;
  account.id = "acct1";
  account.local_dir = dir.path();
  // Top-level files need no pin, so top.txt is expected although just Kept is listed; Other is
  // neither pinned nor at the top.
  account.pinned = {"Kept"};
  auto snap = Snapshot::take(account);
  EXPECT_EQ(snap.remote, "acct1");
  EXPECT_TRUE(snap.matches(account.id, account.local_dir));
  std::vector<std::string> paths;
  for (const auto& [path, entry] : snap.files) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Kept/a.txt", "top.txt"}));
}

TEST(Snapshot, NamesThatAreNotUtf8AreReadWithReplacementCharacters) {
  TempDir dir;
  write_file(dir / "bad\xFF.txt", "x");
  write_file(dir / "in\xFE" / "file.txt", "y");
  auto snap = Snapshot::take("acct1", dir.path(), [](std::string_view) { return true; });
  ASSERT_EQ(snap.files.size(), 2u);
  // The byte 0xFF can't occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The key is
  // therefore not the name on disk and can't be used to open the file.
  EXPECT_TRUE(snap.files.contains("bad\xEF\xBF\xBD.txt"));
  EXPECT_TRUE(snap.files.contains("in\xEF\xBF\xBD/file.txt"));
  // Replacement happens while walking, so the keys are already valid UTF-8 and survive the round
  // trip through JSON unchanged.
  EXPECT_EQ(Snapshot::parse(snap.to_json()), snap);
}

TEST(Snapshot, FileFormatIsCompactJson) {
  Snapshot snap{"acct1", "/home/me/Wrenharbor/Drive", {{"Docs/a \"b\".txt", {12, 1700000000, 250000000}}}};
  const std::string text =
      R"({"remote":"acct1","local_dir":"/home/me/Wrenharbor/Drive","files":{"Docs/a \"b\".txt":[12,1700000000,250000000]}})";
  // Compared as text, so member order, the absence of spaces and the escaping of quotes are all
  // part of the format.
  EXPECT_EQ(snap.to_json(), text);
  EXPECT_EQ(Snapshot::parse(text), snap);

  TempDir dir;
  Snapshot big{"acct2", dir.path(), {}};
  for (int i = 0; i < 50; ++i) big.files["f" + std::to_string(i)] = {std::uint64_t(i), -i, std::uint32_t(i * 7)};
  // The limits of all three number fields must survive saving and loading; a detour through a
  // double would lose the low digits of the 64-bit ones.
  big.files[cafe_d] = {UINT64_MAX, INT64_MIN, UINT32_MAX};
  ASSERT_TRUE(big.save(dir / "snapshot-acct2.json"));
  EXPECT_EQ(Snapshot::load(dir / "snapshot-acct2.json"), big);
  EXPECT_EQ(Snapshot::load(dir / "snapshot-none.json"), std::nullopt);
  // Opening a pipe for reading normally blocks until a writer appears, so a plain open in `load`
  // would hang the test here.
  ASSERT_EQ(::mkfifo((dir / "snapshot-pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(Snapshot::load(dir / "snapshot-pipe.json"), std::nullopt);  // not read, not waited on
}

TEST(Snapshot, MalformedFilesCountAsAbsent) {
  // Member order is free, unknown members are ignored, white space around the text is allowed and
  // seconds may be negative.
  const char* accepted[] = {
      R"({"files":{},"local_dir":"/x","remote":"a","other":[1]})",
      " {\"remote\":\"a\",\"local_dir\":\"/x\",\"files\":{\"f\":[0,-5,0]}} \n",
  };
  for (auto text : accepted) EXPECT_TRUE(Snapshot::parse(text)) << text;
  // In turn: entries of two and four numbers, missing members, repeated members and paths,
  // trailing text, numbers outside their field, a fraction, wrong types and empty input. The three
  // large numbers are one above the largest value of their field, for example 4294967296 for
  // 32-bit nanoseconds.
  const char* refused[] = {
      R"({"remote":"a","local_dir":"/x","files":{"f":[12,1700000000]}})",
      R"({"remote":"a","local_dir":"/x","files":{"f":[12,1700000000,1,2]}})",
      R"({"remote":"a","local_dir":"/x"})",
      R"({"remote":"a","files":{}})",
      R"({"remote":"a","remote":"b","local_dir":"/x","files":{}})",
      R"({"remote":"a","local_dir":"/x","files":{"f":[1,1,1],"f":[1,1,1]}})",
      R"({"remote":"a","local_dir":"/x","files":{}} x)",
      R"({"remote":"a","local_dir":"/x","files":{"f":[-1,0,0]}})",
      R"({"remote":"a","local_dir":"/x","files":{"f":[18446744073709551616,0,0]}})",
      R"({"remote":"a","local_dir":"/x","files":{"f":[0,9223372036854775808,0]}})",
      R"({"remote":"a","local_dir":"/x","files":{"f":[0,0,4294967296]}})",
      R"({"remote":"a","local_dir":"/x","files":{"f":[1.5,0,0]}})",
      R"({"remote":1,"local_dir":"/x","files":{}})",
      R"({"remote":"a","local_dir":"/x","files":[]})",
      R"([])",
      "",
  };
  for (auto text : refused) EXPECT_EQ(Snapshot::parse(text), std::nullopt) << text;
}

TEST(Snapshot, MatchesRemoteAndFolderByComponents) {
  Snapshot snap{"acct1", "/home/me/Drive", {}};
  EXPECT_TRUE(snap.matches("acct1", "/home/me/Drive"));
  // Comparing std::filesystem paths with == would fail here, since a trailing slash adds an empty
  // last component.
  EXPECT_TRUE(snap.matches("acct1", "/home/me/Drive/"));
  EXPECT_TRUE(snap.matches("acct1", "/home//me/Drive"));
  EXPECT_FALSE(snap.matches("acct2", "/home/me/Drive"));
  // A comparison by string prefix would wrongly accept this one.
  EXPECT_FALSE(snap.matches("acct1", "/home/me/Drive2"));
  EXPECT_FALSE(snap.matches("acct1", "home/me/Drive"));
  EXPECT_FALSE(snap.matches("acct1:", "/home/me/Drive"));
}

TEST(ChangeLists, DiffAndAdded) {
  Snapshot first{"a", "/x", {
                                {"same.txt", {1, 100, 0}},
                                {"nanosecond.txt", {1, 100, 0}},
                                {"resized.txt", {1, 100, 0}},
                                {"gone.txt", {1, 100, 0}},
                                {"Docs/gone.txt", {1, 100, 0}},
                                {cafe_c + ".txt", {1, 100, 0}},
                            }};
  Snapshot second{"a", "/x", {
                                 {"same.txt", {1, 100, 0}},
                                 {"nanosecond.txt", {1, 100, 1}},
                                 {"resized.txt", {2, 100, 0}},
                                 {"new.txt", {1, 100, 0}},
                                 {"Docs/new", {1, 100, 0}},
                                 {"Docs", {1, 100, 0}},
                                 {cafe_d + ".txt", {1, 100, 0}},
                             }};
  using K = ChangeKind;
  // Paths that are new or whose entry changed in any field get the first kind, paths that vanished
  // get the second, and same.txt is left out. One nanosecond is enough to count as changed. The
  // list is in byte order, so capitals precede small letters and "Docs" precedes "Docs/gone.txt".
  EXPECT_EQ(diff(first, second, K::Downloaded, K::DeletedHere),
            (std::vector<FileChange>{
                {cafe_d + ".txt", K::Downloaded},  // form D sorts first: 'e' < 0xC3
                {cafe_c + ".txt", K::DeletedHere},
                {"Docs", K::Downloaded},
                {"Docs/gone.txt", K::DeletedHere},
                {"Docs/new", K::Downloaded},
                {"gone.txt", K::DeletedHere},
                {"nanosecond.txt", K::Downloaded},
                {"new.txt", K::Downloaded},
                {"resized.txt", K::Downloaded},
            }));
  // Only paths absent from the first snapshot count, so resized.txt and nanosecond.txt are missing
  // although their entries differ.
  EXPECT_EQ(added(first, second, K::Uploaded), (std::vector<FileChange>{
                                                   {cafe_d + ".txt", K::Uploaded},
                                                   {"Docs", K::Uploaded},
                                                   {"Docs/new", K::Uploaded},
                                                   {"new.txt", K::Uploaded},
                                               }));
  EXPECT_TRUE(diff(second, second, K::Uploaded, K::DeletedOnline).empty());
  // Reversed, the added paths are those that vanished before: gone.txt, Docs/gone.txt and the
  // composed spelling of the café file.
  EXPECT_EQ(added(second, first, K::Uploaded).size(), 3u);
}

}  // namespace
