#include "pages/short_path.hpp"

#include <glib.h>

#include <cstdlib>
#include <memory>

namespace wrenharbor::pages {

namespace fs = std::filesystem;

namespace {

// The bytes as valid UTF-8, each invalid sequence replaced by U+FFFD.
std::string displayable(const std::string& bytes) {
  const std::unique_ptr<char, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
  return valid ? std::string(valid.get()) : bytes;
}

}  // namespace

std::string short_path(const fs::path& path) {
  const char* home_text = std::getenv("HOME");
  if (home_text == nullptr) return displayable(path.string());
  // Component by component, so that /home/u2 is not taken for a folder inside /home/u.
  const fs::path home(home_text);
  auto at = path.begin();
  for (auto part = home.begin(); part != home.end(); ++part) {
    if (part->empty()) continue;  // the empty name after a trailing "/"
    if (at == path.end() || *at != *part) return displayable(path.string());
    ++at;
  }
  fs::path shown("~");
  for (; at != path.end(); ++at) shown /= *at;
  if (shown == "~") shown /= "";
  return displayable(shown.string());
}

}  // namespace wrenharbor::pages
