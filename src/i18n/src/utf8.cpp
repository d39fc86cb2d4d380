/*
 * Decodes and encodes UTF-8 and offers byte-level text helpers. next() and append() convert
 * between bytes and code points. The case, comparison and class helpers act on ASCII letters and
 * digits only and leave other bytes alone, so they do not depend on the locale. trim() and split()
 * return views into their input, which must outlive them.
 */
#include "utf8.hpp"

#include <cstring>

namespace vetra_i18n::utf8 {

// Needs at < text.size(). Every path moves at forward by at least one byte, so a loop over broken
// input still ends. E2 80 A6 collects 0x2, 0x80 and then 0x2026.
char32_t next(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int extra = 0;
  char32_t value = 0;
  // The smallest code point that needs this length; a lower value is an overlong form, such as C0
  // 80 for zero.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    // Reached by a stray continuation byte or a lead of F8 and above.
    ++at;
    return 0xFFFD;
  }
  // at + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
  // text is caught before it is read.
  if (at + extra >= text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char c = byte(at + i);
    if ((c & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (c & 0x3F);
  }
  // Also refuses surrogates and values past the Unicode range, which a lead byte such as F5 would
  // produce.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += extra + 1;
  return value;
}

// Expects a valid code point, as c is not checked here. U+00E9 takes the two-byte branch and
// becomes C3 A9.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_ascii(std::string_view text) {
  // Blocks of eight bytes first; the tail byte by byte.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // memcpy allows a load from an unaligned address. The mask tests the top bit of all eight
    // bytes at once, so byte order does not matter.
    std::uint64_t block;
    std::memcpy(&block, text.data() + i, 8);
    if (block & 0x8080808080808080ULL) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Comparing sizes first is valid because ASCII folding keeps the length.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// True for empty text, as is all_digit(), so callers that need content check the size too, as
// Subtags::parse() does.
bool all_alpha(std::string_view text) {
  for (char c : text)
    if (!is_alpha(c)) return false;
  return true;
}

bool all_digit(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Each byte of separators splits on its own. Neighbouring separators give empty pieces: "a||b" on
// "|" gives "a", "" and "b", and a separator at the end gives an empty last piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find_first_of(separators, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace vetra_i18n::utf8
