// What a save meets when the process lacks the rights that root always has. As root the
// checks run in a child process that has become the user "nobody".
#include <grp.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support.hpp"
#include "wrenharbor_testing/process.hpp"

namespace atomic_test {
namespace {

constexpr uid_t kNobody = 65534;

// Runs `body` unprivileged and returns its text: in a child switched to "nobody" when the
// tests run as root, else right here.
std::string unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  return wrenharbor_testing::run_in_child([&]() -> wrenharbor_testing::ChildOutcome {
           if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
             return {0, "<cannot drop privileges>"};
           return {0, body()};
         })
      .said;
}

std::string outcome(const Status& r) { return r ? "saved" : r.error().message(); }

class Unprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir.path(), fs::perms(0711));
    fs::create_directories(home);
    own(home);
  }
  void own(const fs::path& p) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0);
    }
  }
  TempDir dir;
  fs::path home = dir / "home";
};

TEST_F(Unprivileged, WriteOnlyFolderIsSavedWithoutAFolderFlush) {
  const auto drop = home / "drop";
  fs::create_directories(drop);
  own(drop);
  fs::permissions(drop, fs::perms(0300));
  const std::string result = unprivileged([&] {
    auto flush = real_fs().sync_dir(drop);
    if (flush || flush.error().kind() != ErrorKind::Unsupported) return std::string("the flush did not say unsupported");
    return outcome(atomic_write(drop / "f", "new"));
  });
  EXPECT_EQ(result, "saved");
  fs::permissions(drop, fs::perms(0700));
  EXPECT_EQ(read_file(drop / "f"), "new");
}

TEST_F(Unprivileged, ReplacedFileThatCannotBeRead) {
  const auto plain = home / "plain";
  const auto tagged = home / "tagged";
  for (auto& p : {plain, tagged}) {
    write_file(p, "old");
    own(p);
  }
  if (::setxattr(tagged.c_str(), "user.tag", "1", 1, 0) != 0) GTEST_SKIP() << "no user extended attributes here";
  fs::permissions(plain, fs::perms(0200));
  fs::permissions(tagged, fs::perms(0200));
  const std::string result = unprivileged([&] {
    return outcome(atomic_write(plain, "new")) + "\n" + outcome(atomic_write(tagged, "new"));
  });
  EXPECT_EQ(result, "saved\ncannot save " + tagged.string() +
                        ": the original's extended attributes cannot be kept (the file can't be read, so its extended "
                        "attributes can't be copied); the original file was not changed");
  EXPECT_EQ(read_file(plain), "new");
  EXPECT_EQ(lstat_of(plain).st_mode & 07777, 0200u);
  EXPECT_EQ(read_file(tagged), "old");
  EXPECT_EQ(names_in(home), (std::vector<std::string>{"plain", "tagged"}));
}

}  // namespace
}  // namespace atomic_test
