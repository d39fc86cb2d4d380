/*
 * Keeps inserted text from disturbing the direction of the text around it. wrap encloses a string
 * in an isolate and balances the direction controls inside it, while the scans tell a caller
 * whether isolation is called for and whether a string already is one isolate. They walk the UTF-8
 * text character by character and keep no state between calls.
 */
#include "vetra_i18n/bidi.hpp"

#include <unicode/uchar.h>

#include <vector>

#include "utf8.hpp"

namespace vetra_i18n::bidi {

namespace {
bool is_initiator(char32_t c) { return c == LRI || c == RLI || c == FSI; }
}  // namespace

std::string wrap(char32_t initiator, std::string_view text) {
  enum class Open { Embedding, Isolate };
  std::vector<Open> stack;
  std::string out;
  out.reserve(text.size() + 8);
  utf8::append(out, initiator);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::next(text, at);
    if (c == LRE || c == RLE || c == LRO || c == RLO) {
      stack.push_back(Open::Embedding);
    } else if (is_initiator(c)) {
      stack.push_back(Open::Isolate);
    } else if (c == PDF) {
      // A PDF can close an embedding only when that is the innermost open item; otherwise it is
      // left out of the result.
      if (stack.empty() || stack.back() != Open::Embedding) continue;
      stack.pop_back();
    } else if (c == PDI) {
      bool isolate_open = false;
      for (Open open : stack) isolate_open = isolate_open || open == Open::Isolate;
      if (!isolate_open) continue;
      // A PDI also ends embeddings opened inside its isolate, so their PDFs are written first: FSI
      // RLE a PDI becomes FSI RLE a PDF PDI.
      while (stack.back() == Open::Embedding) {
        utf8::append(out, PDF);
        stack.pop_back();
      }
      stack.pop_back();
    }
    out.append(text.substr(start, at - start));
  }
  while (!stack.empty()) {
    utf8::append(out, stack.back() == Open::Isolate ? PDI : PDF);
    stack.pop_back();
  }
  utf8::append(out, PDI);
  return out;
}

bool has_rtl(std::string_view text) {
  if (utf8::is_ascii(text)) return false;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = utf8::next(text, at);
    if (c < 0x0590) continue;
    // Strong right-to-left letters count here; Arabic digits have another class and do not.
    const auto dir = u_charDirection(static_cast<UChar32>(c));
    if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC) return true;
  }
  return false;
}

// Two isolates side by side give false, because depth returns to zero before the end of the text.
// Empty text gives false too.
bool is_one_isolate(std::string_view text) {
  int depth = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = utf8::next(text, at);
    if (is_initiator(c)) {
      ++depth;
    } else if (depth == 0) {
      return false;
    } else if (c == PDI) {
      if (--depth == 0) return at == text.size();
    }
  }
  return false;
}

bool has_bidi_control(std::string_view value) {
  if (utf8::is_ascii(value)) return false;
  // An isolate initiator and a PDI take three bytes each.
  if (value.size() >= 6 && is_one_isolate(value)) value = value.substr(3, value.size() - 6);
  for (std::size_t at = 0; at < value.size();) {
    const char32_t c = utf8::next(value, at);
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
        c == 0x061C)
      return true;
  }
  return false;
}

}  // namespace vetra_i18n::bidi
