#pragma once
// Filling the {name} placeholders of a text.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vetra_i18n {

using Pair = std::pair<std::string_view, std::string_view>;
using Pairs = std::span<const Pair>;

// Fills every {name} that a pair names with its value; the first pair with a name wins and a
// placeholder that no pair names stays as written. With `isolate` on, values are wrapped in
// bidirectional isolates whenever the text holds right-to-left characters or a value holds
// bidirectional controls; in a purely left-to-right text a value that is one isolate loses its
// marks. With `escapes` on, "{{" and "}}" stand for single braces.
// The result is plain text: it is never meant to be used as a format string.
std::string fill(std::string_view text, Pairs pairs, bool isolate, bool escapes);

// fill with isolation on and escapes off: the filling used everywhere.
std::string fmt(std::string_view text, Pairs pairs);
inline std::string fmt(std::string_view text, std::initializer_list<Pair> pairs) {
  return fmt(text, Pairs(pairs.begin(), pairs.size()));
}

}  // namespace vetra_i18n
