/*
 * Turns patterns such as "Saved {name}" into literal and hole pieces and keeps them in ordered
 * lists. parse builds one template, and insert_template appends it after removing an older one
 * with the same source and kind. Since inserting breaks the order, sort_templates belongs after
 * the last insert.
 */
#include "vetra_i18n/message.hpp"

#include <algorithm>

namespace vetra_i18n::message {

std::optional<Template> Template::parse(std::string_view pattern, std::vector<std::string> translations,
                                        bool plural) {
  Template result;
  std::string literal;
  bool last_is_hole = false;
  auto close_literal = [&] {
    if (literal.empty()) return;
    result.literal_len += literal.size();
    result.pieces.push_back(Literal{std::move(literal)});
    literal.clear();
    last_is_hole = false;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
      literal += '{';
      ++i;
    } else if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      literal += '}';
      ++i;
    } else if (c == '{') {
      const std::size_t close = pattern.find('}', i + 1);
      if (close == std::string_view::npos) {
        literal += '{';
        continue;
      }
      // Two holes need text between them, or nothing would show where the first value ends:
      // "{a}{b}" is refused, "{a} {b}" is kept.
      if (literal.empty() && last_is_hole) return std::nullopt;
      close_literal();
      result.pieces.push_back(Hole{std::string(pattern.substr(i + 1, close - i - 1))});
      last_is_hole = true;
      i = close;
    } else {
      literal += c;
    }
  }
  close_literal();
  // A pattern of holes alone would fit any text.
  if (result.literal_len == 0) return std::nullopt;
  result.source = std::string(pattern);
  result.translations = std::move(translations);
  result.plural = plural;
  return result;
}

void insert_template(std::vector<Template>& list, Template item) {
  std::erase_if(list, [&](const Template& t) { return t.source == item.source && t.plural == item.plural; });
  list.push_back(std::move(item));
}

void sort_templates(std::vector<Template>& list) {
  auto first_literal = [](const Template& t) -> std::optional<std::size_t> {
    if (t.pieces.empty()) return std::nullopt;
    if (const auto* lit = std::get_if<Literal>(&t.pieces.front())) return lit->text.size();
    return std::nullopt;
  };
  // Templates that start with text come first, those with longer leading text before the others:
  // "Saved {x}" (6 bytes) precedes "{x} was saved". Ties go to the larger amount of text overall.
  std::stable_sort(list.begin(), list.end(), [&](const Template& a, const Template& b) {
    const auto fa = first_literal(a), fb = first_literal(b);
    if (fa.has_value() != fb.has_value()) return fa.has_value();
    if (fa && fb && *fa != *fb) return *fa > *fb;
    return a.literal_len > b.literal_len;
  });
}

}  // namespace vetra_i18n::message
