// The sweep of temporary files that dead saves left behind.
#include <gtest/gtest.h>

#include "support.hpp"

namespace atomic_test {
namespace {

void age(const fs::path& p, long seconds) { ASSERT_TRUE(set_age(p, seconds)) << p; }

constexpr Age kHour{3600, 0};

TEST(Sweep, RemovesOnlyOldFilesOfTheTemporaryForm) {
  TempDir dir;
  struct Entry {
    std::string name;
    long age_seconds;
    bool removed;
  } entries[] = {
      {".settings.toml.812-0.vetra_tmp", -7200, true},
      {".settings.toml.812-1.vetra_tmp", -600, false},                      // too young
      {".settings.toml.0812-0.vetra_tmp", -7200, false},                    // leading zero
      {".settings.toml.812-.vetra_tmp", -7200, false},                      // empty counter
      {".settings.toml.812-01.vetra_tmp", -7200, false},                    // leading zero in the counter
      {".settings.toml.812-1a.vetra_tmp", -7200, false},                    // a letter in the counter
      {".settings.toml.4294967296-0.vetra_tmp", -7200, false},              // pid over 32 bits
      {".settings.toml.4294967295-18446744073709551615.vetra_tmp", -7200, true},
      {".settings.toml.1-18446744073709551616.vetra_tmp", -7200, false},    // counter over 64 bits
      {"settings.toml.812-0.vetra_tmp", -7200, false},                      // no leading dot
      {".settings.toml.812-0.vetra_tmpx", -7200, false},
      {".settings-toml-812-0.vetra_tmp", -7200, false},                     // no dot before the pid
      {".a.b.c.0-0.vetra_tmp", -7200, true},                                // dots in the name part
      {".a.1-2-3.vetra_tmp", -7200, false},                                 // the counter holds a "-"
      {"..812-0.vetra_tmp", -7200, true},                                   // empty name part
      {"." + std::string(128, 'n') + ".9-9.vetra_tmp", -7200, true},
      {"." + std::string(129, 'n') + ".9-9.vetra_tmp", -7200, false},
      {".settings.toml.812-2.vetra_tmp", 3600, false},                      // in the future
      {"settings.toml", -7200, false},
  };
  for (auto& e : entries) {
    write_file(dir / e.name, "x");
    age(dir / e.name, e.age_seconds);
  }
  // Matching names that are not regular files.
  fs::create_directories(dir / ".folder.1-0.vetra_tmp");
  fs::create_symlink("settings.toml", dir / ".link.1-0.vetra_tmp");
  age(dir / ".folder.1-0.vetra_tmp", -7200);
  age(dir / ".link.1-0.vetra_tmp", -7200);
  // A name that is not UTF-8.
  write_file(dir / ".bad\xff.1-0.vetra_tmp", "x");
  age(dir / ".bad\xff.1-0.vetra_tmp", -7200);

  auto removed = sweep_temp_files(dir.path(), kHour);
  ASSERT_TRUE(removed);
  size_t expected = 0;
  for (auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(!fs::exists(fs::symlink_status(dir / e.name)), e.removed);
    expected += e.removed;
  }
  EXPECT_EQ(*removed, expected);
  EXPECT_TRUE(fs::is_directory(dir / ".folder.1-0.vetra_tmp"));
  EXPECT_TRUE(fs::is_symlink(dir / ".link.1-0.vetra_tmp"));
  EXPECT_TRUE(fs::exists(dir / ".bad\xff.1-0.vetra_tmp"));
  EXPECT_EQ(*sweep_temp_files(dir.path(), kHour), 0u);
}

TEST(Sweep, AgeBoundary) {
  TempDir dir;
  const auto f = dir / ".f.1-0.vetra_tmp";
  write_file(f, "x");
  age(f, -100);
  EXPECT_EQ(*sweep_temp_files(dir.path(), Age{101, 0}), 0u);
  EXPECT_EQ(*sweep_temp_files(dir.path(), Age{100, 0}), 1u);
  write_file(f, "x");
  EXPECT_EQ(*sweep_temp_files(dir.path(), Age{}), 1u) << "a zero minimum age takes everything up to now";
}

TEST(Sweep, MissingFolder) {
  TempDir dir;
  auto r = sweep_temp_files(dir / "gone", kHour);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(r.error().message(), "cannot read " + (dir / "gone").string() + ": No such file or directory");
}

}  // namespace
}  // namespace atomic_test
