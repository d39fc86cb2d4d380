/*
 * Measures, draws, cuts and wraps UTF-8 text in logical order, turning it into its visual form
 * just before it is measured or drawn. cut_to_width and wrap look in the layout cache of the
 * current context and call their uncached versions on a miss. Those try candidates with width_of
 * and find long cuts by binary search over the points from cut_points. Everything that steps
 * through bytes relies on next_char moving forward by at least one.
 */
#include "ui/text.hpp"

#include <algorithm>

#include "ui/bidi.hpp"
#include "ui/context.hpp"
#include "ui/layout.hpp"

namespace wrenharbor::ui {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

// `at` must lie inside the text. The lead byte gives its low bits and each byte after it six more:
// C3 A9 becomes 3 << 6 | 0x29 = 0xE9.
char32_t decode(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return b;
  const std::size_t end = next_char(text, at);
  char32_t c = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
  for (std::size_t i = at + 1; i < end; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

// Marks drawn on the letter before them: a cut never separates them from it.
bool is_combining(char32_t c) {
  // The last value, U+200D, is the zero-width joiner: it has no width of its own but shapes its
  // neighbours, so no cut falls before it.
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) ||
         c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D;
}

// The character boundaries of the text where a cut may fall.
std::vector<std::size_t> cut_points(std::string_view text) {
  std::vector<std::size_t> points;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = next_char(text, at);
    // The end of the text is tested first, so decode never reads past it. For "e", U+0301, "x" the
    // points are 3 and 4: offset 1 is left out because the accent follows there.
    if (next >= text.size() || !is_combining(decode(text, next))) points.push_back(next);
    at = next;
  }
  return points;
}

// The width of a candidate line: measured without keeping its display form, since a cut or a
// wrap tries many of them.
float width_of(theme::Font font, std::string_view text) {
  ImFont* f = theme::find(font);
  bool ascii = true;
  // Pure ASCII is measured as it stands, which saves building the visual form. Other text may be
  // reordered or joined, and joined letters differ in width from single ones.
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return f->CalcTextSizeA(font.size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  const std::string shown = bidi::visual(text, rtl());
  return f->CalcTextSizeA(font.size, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x;
}

// Cuts and wraps are kept with the texts' display forms, per font, width and direction.
std::string layout_key(char kind, theme::Font font, float width, std::string_view text) {
  std::string key;
  key.reserve(text.size() + 24);
  // The kind keeps cuts ('c') and wraps ('w') apart in the one cache. The direction is part of the
  // key because it enters the measured form.
  key += kind;
  key += rtl() ? 'R' : 'L';
  key += std::to_string(static_cast<int>(font.family));
  key += '/';
  key += std::to_string(static_cast<int>(font.size * 4));
  key += '/';
  // Size and width are kept in quarter points: 90 becomes 360, and so does 90.2. The text comes
  // last, so a slash inside it cannot be mistaken for a separator.
  key += std::to_string(static_cast<int>(width * 4));
  key += '/';
  key.append(text);
  return key;
}

// The last cut point whose prefix (with the suffix) still fits, or none.
std::size_t longest_fit(theme::Font font, std::string_view text, const std::vector<std::size_t>& points,
                        std::string_view suffix, float width) {
  // Binary search: points before lo fit and points from hi on do not, which assumes that a longer
  // prefix is not narrower. With five points of which three fit, it tries indices 2, 4 and 3 and
  // returns the third point.
  std::size_t lo = 0;
  std::size_t hi = points.size();
  std::string candidate;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    candidate.assign(text.substr(0, points[mid]));
    candidate.append(suffix);
    if (width_of(font, candidate) <= width) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? 0 : points[lo - 1];
}

}  // namespace

// Declared ahead because the cached functions call them before their definitions.
std::string cut_uncached(theme::Font font, std::string_view text, float width);
std::vector<std::string> wrap_uncached(theme::Font font, std::string_view text, float width);

std::size_t next_char(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  // A stray continuation byte (0x80 to 0xBF) counts as one character, so a caller's loop always
  // moves on. `at` must be less than the size.
  std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  std::size_t end = std::min(text.size(), at + length);
  // A broken sequence ends at the first byte that does not continue it.
  for (std::size_t i = at + 1; i < end; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return i;
  }
  return end;
}

ImVec2 text_size(theme::Font font, std::string_view text) {
  const std::string_view shown = bidi::display(text);
  ImFont* f = theme::find(font);
  return f->CalcTextSizeA(font.size, FLT_MAX, 0, shown.data(), shown.data() + shown.size());
}

float line_height(theme::Font font) { return font.size; }

void draw_text(ImDrawList* list, theme::Font font, ImU32 colour, ImVec2 at, std::string_view text,
               const ImVec4* clip) {
  if (text.empty()) return;
  const std::string_view shown = bidi::display(text);
  // Whole coordinates keep the glyphs sharp: texts placed at 10.2 and 10.4 both start at 10.
  list->AddText(theme::find(font), font.size, ImVec2(IM_ROUND(at.x), IM_ROUND(at.y)), colour, shown.data(),
                shown.data() + shown.size(), 0, clip);
}

std::string cut_to_width(theme::Font font, std::string_view text, float width, bool* cut) {
  auto& cache = kit().layout_cache;
  const std::string key = layout_key('c', font, width, text);
  auto found = cache.find(key);
  // The cache holds lists of lines for wrap, so a cut is stored as a list with exactly one entry.
  // That is why front() is valid below.
  if (found == cache.end()) found = cache.emplace(key, std::vector<std::string>{cut_uncached(font, text, width)}).first;
  // Worked out by comparison on each call, so a cached result needs no flag beside it.
  if (cut != nullptr) *cut = found->second.front() != text;
  return found->second.front();
}

std::string cut_uncached(theme::Font font, std::string_view text, float width) {
  if (width_of(font, text) <= width) return std::string(text);
  // When no prefix fits, end is 0 and the result is the ellipsis alone, even if that is wider than
  // the width.
  const std::size_t end = longest_fit(font, text, cut_points(text), ELLIPSIS, width);
  std::string out(text.substr(0, end));
  // Spaces before the ellipsis would only push it away from the word.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out.append(ELLIPSIS);
  return out;
}

std::vector<std::string> wrap(theme::Font font, std::string_view text, float width) {
  auto& cache = kit().layout_cache;
  const std::string key = layout_key('w', font, width, text);
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(key, wrap_uncached(font, text, width)).first;
  return found->second;
}

std::vector<std::string> wrap_uncached(theme::Font font, std::string_view text, float width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the size, so a line feed at the end gives a last empty line: "a\n"
  // becomes "a" and "". An empty text gives one empty line.
  while (start <= text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::string_view paragraph =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    std::string_view rest = paragraph;
    if (rest.empty()) lines.emplace_back();
    while (!rest.empty()) {
      if (width_of(font, rest) <= width) {
        lines.emplace_back(rest);
        break;
      }
      // The last space where the line still fits, else whole characters of a long word.
      std::size_t cut = 0;
      for (std::size_t space = rest.find(' '); space != std::string_view::npos; space = rest.find(' ', space + 1)) {
        // Stops at the first space that is too far, leaving cut at the one before it.
        if (width_of(font, rest.substr(0, space)) > width) break;
        cut = space;
      }
      // Continues after the space, so it appears on neither line.
      std::size_t resume = cut + 1;
      if (cut == 0) {
        // At least one character is taken even if it is wider than the line; without that, rest
        // would never shrink and the loop would not end.
        cut = std::max<std::size_t>(longest_fit(font, rest, cut_points(rest), "", width), next_char(rest, 0));
        resume = cut;
      }
      lines.emplace_back(rest.substr(0, cut));
      rest = rest.substr(std::min(resume, rest.size()));
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

}  // namespace wrenharbor::ui
