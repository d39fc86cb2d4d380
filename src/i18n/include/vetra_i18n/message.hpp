#pragma once
// Message templates parsed from the catalogs' "@msg" and "@msgplural" rows.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vetra_i18n::message {

struct Literal {
  std::string text;
  bool operator==(const Literal&) const = default;
};
struct Hole {
  std::string name;
  bool operator==(const Hole&) const = default;
};
using Piece = std::variant<Literal, Hole>;

struct Template {
  std::vector<Piece> pieces;  // never two holes in a row
  std::string source;         // the whole pattern
  std::vector<std::string> translations;
  std::size_t literal_len = 0;  // at least 1
  bool plural = false;

  // None for a pattern with two holes in a row or without any literal text.
  static std::optional<Template> parse(std::string_view pattern, std::vector<std::string> translations,
                                       bool plural);
};

// Adds a template, replacing earlier ones with the same source and plural switch.
void insert_template(std::vector<Template>& list, Template item);

// Stable sort: literal-first templates first, then a longer first literal, then more literal text.
void sort_templates(std::vector<Template>& list);

}  // namespace vetra_i18n::message
