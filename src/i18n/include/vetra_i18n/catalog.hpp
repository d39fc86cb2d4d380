#pragma once
// The text format of the translation catalogs and the checks applied to every row.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vetra_i18n::catalog {

struct Entry {
  std::string context;
  std::string source;
  std::string translation;
  bool operator==(const Entry&) const = default;
};

struct Parsed {
  std::vector<Entry> entries;         // accepted rows, in text order
  std::vector<std::string> warnings;  // "line {}: {problem}", one per rejected row
};

// Parses a whole catalog text; `forms` is the plural-form count of its language. Never fails.
Parsed parse(std::string_view text, std::size_t forms);

// Checks one row (the line without LF and CR); the error is the problem text.
std::expected<Entry, std::string> parse_row(std::string_view line, std::size_t forms);

std::expected<std::string, std::string> unescape(std::string_view column);

// Every name between a "{" and the next "}", sorted by bytes; repeats are kept.
std::vector<std::string> placeholders(std::string_view text);

std::expected<void, std::string> check_plural(std::string_view source, std::string_view translation,
                                              std::size_t forms);

std::expected<void, std::string> check_matchable(std::string_view pattern);

}  // namespace vetra_i18n::catalog
