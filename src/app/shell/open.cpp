// Opening things with the desktop's opener.

#include "shell/open.hpp"

#include <sys/wait.h>

#include <string>
#include <thread>

#include "shell/app.hpp"
#include "vetra_process/spawn.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor {

namespace {

bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Starts the opener and lets a short-lived thread reap it, so no child is left as a zombie
// and the window never waits. A failure to start it is not reported. Like every child of
// the program, the opener ends with it (the window's thread starts it); what it opens is
// its own child or the desktop's, and stays.
void start_opener(const std::string& target) {
  auto pid = vetra_process::spawn({{"xdg-open", target}, true, nullptr, 1, 2});
  if (!pid) return;
  std::thread([pid = *pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool may_open(std::string_view target) {
  // A zero byte would cut the argument short.
  if (target.find('\0') != std::string_view::npos) return false;
  if (target.starts_with("/")) return true;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
    if (starts_with_lower(target, scheme) && target.size() > scheme.size()) return true;
  return false;
}

void open_in_file_manager(App& app, std::string_view target) {
  if (!may_open(target)) {
    app.push_entry(EntryKind::Error, std::nullopt,
                   wrenharbor_core::i18n::tf(
                       "Wrenharbor does not open \"{target}\": it opens only folders, files and web pages (http or https).",
                       {{"target", target}}));
    return;
  }
  start_opener(std::string(target));
}

}  // namespace wrenharbor
