// English-only stand-in until the catalogs land; replaced by the localization glue.
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::i18n {

namespace {
std::string fill(std::string text, Pairs pairs) {
  for (const auto& [name, value] : pairs) {
    std::string key = "{" + std::string(name) + "}";
    // The search goes on behind the inserted value, so a value that holds its own placeholder,
    // such as "{n}" for n, is put in once and does not loop forever.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}
}  // namespace

std::string_view t(std::string_view text) { return text; }
std::string_view tc(std::string_view, std::string_view text) { return text; }
std::string tf(std::string_view text, Pairs pairs) { return fill(std::string(text), pairs); }
std::string integer(std::uint64_t number) { return std::to_string(number); }
std::string tn(std::uint64_t n, std::string_view one, std::string_view other) {
  std::string count = integer(n);
  // Only exactly 1 takes the singular: n = 0 with other = "{n} files" gives "0 files".
  return fill(std::string(n == 1 ? one : other), {{"n", count}});
}
std::string tnf(std::uint64_t n, std::string_view one, std::string_view other, Pairs pairs) {
  // The count goes in first, so a pair named n finds no "{n}" left to fill.
  return fill(tn(n, one, other), pairs);
}
std::string bytes(std::uint64_t count) { return std::to_string(count) + " B"; }

}  // namespace wrenharbor_core::i18n
