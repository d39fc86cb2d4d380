#pragma once
// Small UTF-8 helpers shared by the library's sources.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vetra_i18n::utf8 {

// Decodes the code point at `at` and advances `at`; an ill-formed sequence yields U+FFFD for one byte.
char32_t next(std::string_view text, std::size_t& at);

void append(std::string& out, char32_t c);

inline std::string encode(char32_t c) {
  std::string out;
  append(out, c);
  return out;
}

bool is_ascii(std::string_view text);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string lower(std::string_view text);
std::string upper(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_alpha(std::string_view text);
bool all_digit(std::string_view text);
std::string_view trim(std::string_view text);
// The pieces between any of the separator bytes; always at least one (possibly empty) piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separators);

}  // namespace vetra_i18n::utf8
