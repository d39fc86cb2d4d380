// The two normal forms of extension texts.
#include <glib.h>

#include <algorithm>
#include <memory>

#include "glob.hpp"
#include "vetra_dialogs/filter.hpp"

namespace vetra_dialogs {

namespace {

// Text made only of dots gives an empty view. The result points into `text`, so it must not
// outlive it.
std::string_view without_leading_dots(std::string_view text) {
  const auto first = text.find_first_not_of('.');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// Full Unicode lower case for valid UTF-8; text that is not UTF-8 is lowered in ASCII only.
std::string unicode_lower(std::string_view text) {
  if (text.empty()) return {};
  // `g_utf8_strdown` expects valid UTF-8, so other bytes go through the ASCII form, which leaves
  // them unchanged.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return service::normal(text);
  std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                    &g_free);
  // The copy is made before `lowered` frees the GLib string with `g_free`.
  return lowered ? std::string(lowered.get()) : std::string(text);
}

}  // namespace

std::string service::normal(std::string_view text) {
  std::string result(without_leading_dots(text));
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::vector<std::string> filter::patterns(const Filter& filter) {
  std::vector<std::string> result;
  for (const auto& pattern : filter.patterns) {
    std::string extension = unicode_lower(without_leading_dots(pattern));
    // Repeats are looked for after normalising, so ".PNG" and "png" count as one and the first
    // one's place is kept.
    if (extension.empty() || std::ranges::find(result, extension) != result.end()) continue;
    result.push_back(std::move(extension));
  }
  return result;
}

// Builds a glob that matches ASCII letters in either case: "png" becomes "*.[pP][nN][gG]". A lone
// "*" stays "*", so it also matches names without a dot.
std::string extension_glob(std::string_view extension) {
  if (extension == "*") return "*";
  std::string glob = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool special = c == '*' || c == '?' || c == '[' || c == ']' || c == '\\';
    if (letter) {
      glob += '[';
      glob += g_ascii_tolower(c);
      glob += g_ascii_toupper(c);
      glob += ']';
    } else if (special) {
      // Brackets make the wildcard stand for itself: "c*" becomes "*.[cC][*]".
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace vetra_dialogs
