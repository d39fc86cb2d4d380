/*
 * Checks the on-demand record in two ways. The OnDemandFile tests take it through its JSON text
 * and its file, where one expected string serves both writing and parsing. The OnDemandRecord
 * tests build a record in memory, apply one operation to it and compare the three path sets and
 * the id map. Paths appear in two Unicode normal forms, cafe_c and cafe_d, since a lookup in one
 * form has to find an entry stored in the other. Each test builds its own record, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixture.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace {

using namespace wrenharbor_core::ondemand;
using ondemand_tests::cafe_c;
using ondemand_tests::cafe_d;
using ondemand_tests::Root;

using Set = std::set<std::string>;

// Builds the number digit by digit, because C++ has no literal for integers beyond 64 bits: "-15"
// goes 1, 15, then -15. The text must hold only digits after an optional minus, and its magnitude
// must fit a positive Int128, as the sign is applied last.
Int128 big(const char* digits) {
  bool negative = *digits == '-';
  Int128 out = 0;
  for (const char* p = digits + (negative ? 1 : 0); *p; ++p) out = out * 10 + (*p - '0');
  return negative ? -out : out;
}

// Empty lists and the empty map stay on one line, and the text ends at the brace without a
// newline.
TEST(OnDemandFile, EmptyRecordIsSixLines) {
  EXPECT_EQ(OnDemand{}.to_json(),
            "{\n"
            "  \"open_folders\": [],\n"
            "  \"online_files\": [],\n"
            "  \"closed_folders\": [],\n"
            "  \"ids\": {}\n"
            "}");
}

TEST(OnDemandFile, LayoutIsByteExactAndRoundTrips) {
  OnDemand record;
  record.open_folders = {"Docs", "Docs/Sub"};
  // Listed b before a, yet the expected text has a first: the output follows the sorted order of
  // the paths.
  record.online_files = {"Docs/b \"quoted\".txt", "Docs/a.txt"};
  record.ids["Docs/a.txt"] = FileId{2049, 17, std::nullopt};
  // In the expected text this id comes before "Docs/a.txt", since the order is by bytes and a
  // capital S is smaller than a small a.
  record.ids["Docs/Sub"] = FileId{2049, 18, big("-1500000000")};
  // The largest unsigned 64-bit dev and the largest signed 128-bit created. Both must come back
  // digit for digit, which a detour through a double or a signed 64-bit number would break.
  record.ids["Docs/b \"quoted\".txt"] = FileId{18446744073709551615u, 1, big("170141183460469231731687303715884105727")};
  const std::string expected =
      "{\n"
      "  \"open_folders\": [\n"
      "    \"Docs\",\n"
      "    \"Docs/Sub\"\n"
      "  ],\n"
      "  \"online_files\": [\n"
      "    \"Docs/a.txt\",\n"
      "    \"Docs/b \\\"quoted\\\".txt\"\n"
      "  ],\n"
      "  \"closed_folders\": [],\n"
      "  \"ids\": {\n"
      "    \"Docs/Sub\": {\n"
      "      \"dev\": 2049,\n"
      "      \"ino\": 18,\n"
      "      \"created\": -1500000000\n"
      "    },\n"
      "    \"Docs/a.txt\": {\n"
      "      \"dev\": 2049,\n"
      "      \"ino\": 17,\n"
      "      \"created\": null\n"
      "    },\n"
      "    \"Docs/b \\\"quoted\\\".txt\": {\n"
      "      \"dev\": 18446744073709551615,\n"
      "      \"ino\": 1,\n"
      "      \"created\": 170141183460469231731687303715884105727\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(record.to_json(), expected);
  auto back = OnDemand::parse(expected);
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(*back, record);

  Root dir;
  auto file = OnDemand::file(dir.path(), "acct1");
  EXPECT_EQ(file, dir / "ondemand-acct1.json");
  // No file has been written yet, and that counts as success with an empty record.
  auto missing = OnDemand::load(file);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, OnDemand{});
  ASSERT_TRUE(record.save(file));
  EXPECT_EQ(dir.content("ondemand-acct1.json"), expected);
  auto loaded = OnDemand::load(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, record);

  // Only a missing file is the empty record; a file that cannot be read is an error.
  dir.folder("ondemand-acct2.json");
  // A folder stands at the record's path, so there is something to load but no bytes to read.
  auto unreadable = OnDemand::load(OnDemand::file(dir.path(), "acct2"));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().render(), "Is a directory");
  // A pipe in the file's place is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "ondemand-acct3.json").c_str(), 0600), 0);
  auto pipe = OnDemand::load(OnDemand::file(dir.path(), "acct3"));
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().render(), "Invalid argument");
}

TEST(OnDemandFile, LenientAboutTheRecordStrictAboutIdentities) {
  // Lists that are left out become empty, and an unknown member is skipped whatever it holds.
  auto only_files = OnDemand::parse(R"({"online_files": ["a.txt"], "unknown": {"x": 1}})");
  ASSERT_TRUE(only_files);
  EXPECT_EQ(only_files->online_files, Set{"a.txt"});
  EXPECT_TRUE(only_files->open_folders.empty() && only_files->closed_folders.empty() && only_files->ids.empty());

  // The members of an id may come in any order, and created may be missing. It is then written
  // back as an explicit null.
  auto no_created = OnDemand::parse(R"({"ids": {"a": {"ino": 5, "dev": 3, "other": true}}})");
  ASSERT_TRUE(no_created);
  EXPECT_EQ(no_created->ids.at("a"), (FileId{3, 5, std::nullopt}));
  EXPECT_NE(no_created->to_json().find("\"created\": null"), std::string::npos);

  // The error is a piece to look for in the message. An empty piece is found in any string, so
  // such rows only check that parsing fails.
  struct Case {
    const char* text;
    const char* error;
  };
  const Case refused[] = {
      {R"({"online_files": [], "online_files": ["a"]})", "duplicate field `online_files`"},
      {R"({"ids": {"a": {"dev": 1, "dev": 2, "ino": 3}}})", "duplicate field `dev`"},
      {R"({"ids": {"a": {"dev": 1}}})", "missing field `ino`"},
      {R"({"ids": {"a": {"ino": 1}}})", "missing field `dev`"},
      {R"({"ids": {"a": {"dev": -1, "ino": 1}}})", "dev"},
      {R"({"ids": {"a": {"dev": 1, "ino": 1, "created": "soon"}}})", "created"},
      {R"({"online_files": "a"})", "online_files"},
      {R"({"online_files": [1]})", "online_files"},
      {R"([])", "OnDemand"},
      {R"({"online_files": []} x)", ""},
      {R"({"online_files": [)", ""},
  };
  for (const auto& c : refused) {
    auto parsed = OnDemand::parse(c.text);
    // Must stop the test here, because the next line reads the error, which a successful parse
    // does not have.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().render().find(c.error), std::string::npos) << parsed.error().render();
  }
}

// A bad path costs only its own entry: parsing still succeeds and the good neighbours stay. Empty
// paths, absolute ones, those with ".." and those with an empty part like "a//b" are dropped, also
// as keys of ids.
TEST(OnDemandFile, UnsafePathsNeverEnterTheRecord) {
  auto parsed = OnDemand::parse(R"({
    "open_folders": ["Docs", "", "Docs/../.."],
    "online_files": ["Docs/../../x", "/etc/passwd", "ok.txt", "a//b"],
    "closed_folders": ["..", "Old"],
    "ids": {"": {"dev": 1, "ino": 1}, "../x": {"dev": 1, "ino": 2}, "ok.txt": {"dev": 1, "ino": 3}}
  })");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->open_folders, Set{"Docs"});
  EXPECT_EQ(parsed->online_files, Set{"ok.txt"});
  EXPECT_EQ(parsed->closed_folders, Set{"Old"});
  ASSERT_EQ(parsed->ids.size(), 1u);
  EXPECT_TRUE(parsed->ids.contains("ok.txt"));
}

TEST(OnDemandRecord, PlaceholderLooksUpInFormC) {
  OnDemand record;
  record.online_files = {cafe_c + "/" + cafe_c + ".txt", "Both"};
  record.closed_folders = {"Old", "Both"};
  // The answer carries the path as the record stores it, not as the caller spelled it.
  EXPECT_EQ(record.placeholder(cafe_d + "/" + cafe_d + ".txt"),
            (Placeholder{Placeholder::File, cafe_c + "/" + cafe_c + ".txt"}));
  // Listed both as a file and as a closed folder: the file wins.
  EXPECT_EQ(record.placeholder("Both"), (Placeholder{Placeholder::File, "Both"}));
  EXPECT_EQ(record.placeholder("Old"), (Placeholder{Placeholder::Folder, "Old"}));
  // A closed folder is a placeholder itself, but the paths below it are not.
  EXPECT_EQ(record.placeholder("Old/x"), std::nullopt);

  record.open_folders = {cafe_d};
  // Here the stored path is in form D and the question in form C, so the match cannot depend on
  // how the record was filled.
  EXPECT_TRUE(record.is_open(cafe_c));
  EXPECT_FALSE(record.is_open("Old"));
}

TEST(OnDemandRecord, ForgetAndRenameWholeSubtrees) {
  OnDemand record;
  // "AB" and "A b" begin with "A" but do not lie under "A/". A space sorts before a slash, so "A
  // b" even stands between "A" and "A/b" in the set, and a scan that ends at the first stranger
  // would miss "A/b".
  record.open_folders = {"A", "A/b", "AB", "A b"};
  record.online_files = {"A/b/c", "AB/x", cafe_c + "/f"};
  record.closed_folders = {"A/old"};
  record.ids = {{"A/b", FileId{1, 1}}, {"AB", FileId{1, 2}}, {"A/b/c", FileId{1, 3}}};

  OnDemand renamed = record;
  // Only the leading part changes, so "A/b/c" becomes "X/b/c", in all three sets and in the keys
  // of ids. The ids themselves move along unchanged.
  renamed.rename("A", "X");
  EXPECT_EQ(renamed.open_folders, (Set{"X", "X/b", "AB", "A b"}));
  EXPECT_EQ(renamed.online_files, (Set{"X/b/c", "AB/x", cafe_c + "/f"}));
  EXPECT_EQ(renamed.closed_folders, Set{"X/old"});
  EXPECT_EQ(renamed.ids.at("X/b"), (FileId{1, 1}));
  EXPECT_EQ(renamed.ids.at("X/b/c"), (FileId{1, 3}));
  EXPECT_EQ(renamed.ids.at("AB"), (FileId{1, 2}));
  EXPECT_FALSE(renamed.ids.contains("A/b"));

  record.forget("A");
  EXPECT_EQ(record.open_folders, (Set{"AB", "A b"}));
  EXPECT_EQ(record.online_files, (Set{"AB/x", cafe_c + "/f"}));
  EXPECT_TRUE(record.closed_folders.empty());
  EXPECT_EQ(record.ids.size(), 1u);
  record.forget(cafe_d);  // form D removes the form C members
  EXPECT_EQ(record.online_files, Set{"AB/x"});
}

TEST(OnDemandRecord, KeepRootsDropsWhatLiesOutside) {
  OnDemand record;
  record.open_folders = {"Docs/x", "Other"};
  record.closed_folders = {"Docs/Old", "Other/Old"};
  record.online_files = {"top.txt", "Docs/a.txt", "Other/y.txt"};
  record.ids = {{"top.txt", FileId{1, 1}}, {"Other/y.txt", FileId{1, 2}}, {"Docs/x", FileId{1, 3}}};

  OnDemand both = record;
  // The empty root stands for the files at the top level only: it keeps "top.txt" but not
  // "Other/y.txt". A named root is also added to the open folders when it is not there yet, as
  // "Docs" is here.
  both.keep_roots({"", "Docs"});
  EXPECT_EQ(both.open_folders, (Set{"Docs", "Docs/x"}));
  EXPECT_EQ(both.closed_folders, Set{"Docs/Old"});
  EXPECT_EQ(both.online_files, (Set{"top.txt", "Docs/a.txt"}));
  EXPECT_EQ(both.ids.size(), 2u);
  EXPECT_FALSE(both.ids.contains("Other/y.txt"));

  OnDemand docs_only = record;
  docs_only.keep_roots({"Docs"});
  EXPECT_EQ(docs_only.online_files, Set{"Docs/a.txt"});

  OnDemand none = record;
  // With no roots at all, nothing survives, ids included.
  none.keep_roots({});
  EXPECT_EQ(none, OnDemand{});

  OnDemand nfd;
  nfd.open_folders = {cafe_d};
  nfd.keep_roots({cafe_c});
  EXPECT_EQ(nfd.open_folders, Set{cafe_d});  // already open in the other form
}

TEST(OnDemandRecord, RecordIdsFromDisk) {
  Root root;
  root.file("Docs/a.txt.wrenharbor");
  root.file("Docs/Old.wrenharbor");
  root.folder("Docs/Sub");
  OnDemand record;
  // "Docs/Gone" and "Docs/deleted.txt" do not exist on disk and get no id. The old id of the
  // deleted file must go too, or it would outlive its file.
  record.open_folders = {"Docs", "Docs/Sub", "Docs/Gone"};
  record.online_files = {"Docs/a.txt", "Docs/deleted.txt"};
  record.closed_folders = {"Docs/Old"};
  record.ids = {{"Docs/deleted.txt", FileId{9, 9}}};
  record.record_ids(root.path(), {"Docs"});
  EXPECT_EQ(record.ids.size(), 3u);
  // The id is read from the placeholder, whose name has the suffix, but stored under the plain
  // path. An open folder is looked up under its own name.
  EXPECT_EQ(record.ids.at("Docs/a.txt"), file_id(root.path(), "Docs/a.txt.wrenharbor"));
  EXPECT_EQ(record.ids.at("Docs/Old"), file_id(root.path(), "Docs/Old.wrenharbor"));
  EXPECT_EQ(record.ids.at("Docs/Sub"), file_id(root.path(), "Docs/Sub"));
  // The root is open and exists on disk, yet gets no id of its own.
  EXPECT_FALSE(record.ids.contains("Docs"));
}

TEST(OnDemandRecord, ExcludeRules) {
  OnDemand record;
  EXPECT_EQ(record.exclude_rules(), std::vector<std::string>{"*.wrenharbor"});
  record.online_files = {"Docs/a[1].txt", cafe_c + ".txt", "x*{?}\\.txt"};
  record.closed_folders = {"Docs/Old"};
  // The leading slash ties a rule to the top of the synced tree, and characters with a meaning in
  // rclone's patterns are escaped: "a[1].txt" becomes "a\[1\].txt". A path whose two normal forms
  // differ gets a rule for each, any other path just one. A closed folder is excluded with
  // everything below it.
  EXPECT_EQ(record.exclude_rules(), (std::vector<std::string>{
                                        "*.wrenharbor",
                                        "/" + cafe_c + ".txt",
                                        "/" + cafe_d + ".txt",
                                        "/Docs/a\\[1\\].txt",
                                        "/x\\*\\{\\?\\}\\\\.txt",
                                        "/Docs/Old/**",
                                    }));
}

}  // namespace
