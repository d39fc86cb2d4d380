// A writer killed at random moments never leaves a torn file, and the sweep clears what
// the dead writers left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "support.hpp"

namespace atomic_test {
namespace {

// Two contents that differ in every block, so any mix of them is recognisable.
std::string content(char fill, size_t size) {
  std::string s(size, fill);
  for (size_t i = 0; i < size; i += 4096) s[i] = static_cast<char>(fill + 1);
  return s;
}

TEST(Crash, KilledWriterLeavesOldOrNewContent) {
  TempDir dir;
  const auto target = dir / "state.json";
  const std::string a = content('a', 256 * 1024), b = content('m', 256 * 1024 + 77);
  ASSERT_TRUE(atomic_write(target, a));

  std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed() + 12345);
  std::uniform_int_distribution<int> delay_us(0, 8000);
  constexpr int kRounds = 120;
  int saw_b = 0;
  for (int round = 0; round < kRounds; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        if (!atomic_write(target, i % 2 == 0 ? b : a)) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own, status " << status;
    const std::string now = read_file(target);
    ASSERT_TRUE(now == a || now == b) << "torn content of " << now.size() << " bytes in round " << round;
    saw_b += now == b;
  }
  EXPECT_GT(saw_b, 0);

  // What the killed writers left are young temporary files: kept by the hour-long sweep.
  std::vector<fs::path> leftovers;
  for (auto& e : fs::directory_iterator(dir.path()))
    if (is_temp(e.path())) leftovers.push_back(e.path());
  EXPECT_GT(leftovers.size(), 0u) << "no writer was killed in the middle of a save";
  ::testing::Test::RecordProperty("leftovers", static_cast<int>(leftovers.size()));
  ::testing::Test::RecordProperty("new_content_seen", saw_b);
  write_file(dir / "unrelated.vetra_tmp", "keep");
  ASSERT_EQ(*sweep_temp_files(dir.path(), Age{3600, 0}), 0u);
  for (auto& p : leftovers) EXPECT_TRUE(fs::exists(p));

  // An hour later they go; the target and other files stay.
  for (auto& e : fs::directory_iterator(dir.path())) ASSERT_TRUE(set_age(e.path(), -3601));
  EXPECT_EQ(*sweep_temp_files(dir.path(), Age{3600, 0}), leftovers.size());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"state.json", "unrelated.vetra_tmp"}));
  const std::string last = read_file(target);
  EXPECT_TRUE(last == a || last == b);
}

}  // namespace
}  // namespace atomic_test
