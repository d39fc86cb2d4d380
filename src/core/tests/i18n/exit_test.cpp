// Worker threads that are still running when the process exits (the iCloud storage query, the
// release check) keep translating: the localization object outlives every static object.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::i18n {
namespace {

std::atomic<bool> translate_at_exit{false};

// Runs after the static objects of every library are destroyed: it is registered before any of
// them is made.
void late_translation() {
  if (!translate_at_exit) return;
  const bool translated =
      t("Accounts") == "Konten" && tf("cannot read {file}", {{"file", "a.txt"}}) == "kann a.txt nicht lesen";
  std::_Exit(translated ? 0 : 1);
}

__attribute__((constructor(101))) void register_late_translation() { std::atexit(late_translation); }

TEST(GlueLifetime, TranslatesWhileTheProcessExits) {
  set_language("de");
  ASSERT_EQ(t("Accounts"), "Konten");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    translate_at_exit = true;
    std::exit(3);  // late_translation ends the child with its own status
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  set_language("");
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace wrenharbor_core::i18n
