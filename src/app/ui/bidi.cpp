#include "ui/bidi.hpp"

#include <fribidi.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "ui/context.hpp"
#include "vetra_i18n/bidi.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::bidi {

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Marks that steer the ordering but draw nothing; the toolkit would draw them as missing glyphs.
bool is_control_mark(FriBidiChar c) {
  return c == 0x061C || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// An Arabic vowel sign or other mark drawn over or under its letter, with no width of its own.
bool is_arabic_mark(FriBidiChar c) {
  return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06DC) ||
         (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 || (c >= 0x06EA && c <= 0x06ED);
}

// The reordering leaves each Arabic mark after its letter. The toolkit draws the glyphs left to
// right and a mark's ink from where it starts rightwards, so a mark after its letter would sit on
// the letter to its right: each run of marks moves before the letter it belongs to.
void marks_before_letters(std::vector<FriBidiChar>& chars) {
  for (std::size_t i = 1; i < chars.size(); ++i) {
    if (!is_arabic_mark(chars[i]) || is_arabic_mark(chars[i - 1])) continue;
    std::size_t end = i;
    while (end < chars.size() && is_arabic_mark(chars[end])) ++end;
    std::rotate(chars.begin() + static_cast<std::ptrdiff_t>(i - 1), chars.begin() + static_cast<std::ptrdiff_t>(i),
                chars.begin() + static_cast<std::ptrdiff_t>(end));
    i = end - 1;
  }
}

std::vector<FriBidiChar> to_utf32(std::string_view text) {
  std::vector<FriBidiChar> out(text.size() + 1);
  const FriBidiStrIndex n = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, text.data(),
                                                       static_cast<FriBidiStrIndex>(text.size()), out.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string to_utf8(const std::vector<FriBidiChar>& chars) {
  std::string out;
  out.reserve(chars.size() * 2);
  for (FriBidiChar c : chars) {
    if (is_control_mark(c)) continue;
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    out.append(bytes, static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace

void apply() {
  const bool rtl = wrenharbor_core::i18n::is_rtl();
  theme::current();  // makes sure both styles exist
  auto& k = ui::kit();
  if (k.light.rtl != rtl || k.dark.rtl != rtl) {
    k.light.rtl = rtl;
    k.dark.rtl = rtl;
    k.visual_cache.clear();
    k.layout_cache.clear();
  }
  // Display forms are kept for the texts of recent frames; a page that showed many texts once
  // does not keep them all.
  if (k.visual_cache.size() > 4096) k.visual_cache.clear();
  if (k.layout_cache.size() > 4096) k.layout_cache.clear();
}

ui::Response column_response(const ImRect& rect) {
  ui::Response r;
  r.min = rect.Min;
  r.max = rect.Max;
  r.hovered = ImGui::IsMouseHoveringRect(rect.Min, rect.Max) && ImGui::IsWindowHovered();
  return r;
}

std::string visual(std::string_view logical, bool rtl_paragraph) {
  std::vector<FriBidiChar> chars = to_utf32(logical);
  if (!vetra_i18n::bidi::has_rtl(logical) || chars.empty()) return to_utf8(chars);
  std::vector<FriBidiChar> out(chars.size() + 1);
  FriBidiParType direction = rtl_paragraph ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;
  // Reorders, joins Arabic letters into presentation forms with their ligatures, and mirrors.
  if (!fribidi_log2vis(chars.data(), static_cast<FriBidiStrIndex>(chars.size()), &direction, out.data(),
                       nullptr, nullptr, nullptr)) {
    return to_utf8(chars);
  }
  out.resize(chars.size());
  marks_before_letters(out);
  return to_utf8(out);
}

std::string_view display(std::string_view logical) {
  if (is_ascii(logical)) return logical;
  auto& cache = ui::kit().visual_cache;
  // The map's nodes keep their strings in place, so the view stays valid until it is cleared,
  // which happens only at the start of a frame (bidi::apply) or when it grows too large there.
  const bool rtl = ui::rtl();
  std::string key;
  key.reserve(logical.size() + 1);
  key += rtl ? 'R' : 'L';
  key.append(logical);
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(std::move(key), visual(logical, rtl)).first;
  return found->second;
}

}  // namespace wrenharbor::bidi
