/*
 * Replaces {name} placeholders in a text with values and, on request, isolates those values so
 * that mixed directions display correctly. fill first cuts the text into literal and value pieces,
 * then decides once for the whole result whether isolates are needed, and then joins the pieces.
 * Values are not scanned for placeholders, so braces inside them stay as they are.
 */
#include "vetra_i18n/fill.hpp"

#include <list>
#include <vector>

#include "utf8.hpp"
#include "vetra_i18n/bidi.hpp"

namespace vetra_i18n {

namespace {

struct Piece {
  std::string_view text;
  bool value = false;
};

// The first pair with the name wins when a name occurs twice.
const std::string_view* find_value(Pairs pairs, std::string_view name) {
  for (const auto& pair : pairs)
    if (pair.first == name) return &pair.second;
  return nullptr;
}

// Appends a literal, turning "{{" and "}}" into single braces when escapes are on; unescaped
// copies live in `owned`, whose elements never move.
void add_literal(std::vector<Piece>& pieces, std::list<std::string>& owned, std::string_view text, bool escapes) {
  if (text.empty()) return;
  if (!escapes || text.find_first_of("{}") == std::string_view::npos) {
    pieces.push_back({text, false});
    return;
  }
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    // Skips the second brace of a pair. Three in a row, "{{{", therefore give two, and a lone
    // brace stays.
    if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) ++i;
  }
  pieces.push_back({owned.emplace_back(std::move(plain)), false});
}

}  // namespace

std::string fill(std::string_view text, Pairs pairs, bool isolate, bool escapes) {
  std::vector<Piece> pieces;
  std::list<std::string> owned;
  auto literal = [&](std::string_view part) { add_literal(pieces, owned, part, escapes); };

  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      literal(text.substr(at));
      break;
    }
    if (escapes && open + 1 < text.size() && text[open + 1] == '{') {
      // Both braces go into the literal and add_literal halves them: "a{{b}}" yields "a{" and then
      // "b}".
      literal(text.substr(at, open + 2 - at));
      at = open + 2;
      continue;
    }
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      literal(text.substr(at));
      break;
    }
    literal(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (const std::string_view* value = find_value(pairs, name)) {
      pieces.push_back({*value, true});
    } else {
      // An unknown name stays visible with its braces.
      pieces.push_back({text.substr(open, close + 1 - open), false});
    }
    at = close + 1;
  }

  // All pieces must be seen before any is written, since right-to-left text late in the result
  // also calls for isolating the values before it.
  bool needed = false;
  if (isolate) {
    for (const Piece& piece : pieces) {
      if (bidi::has_rtl(piece.text) || (piece.value && bidi::has_bidi_control(piece.text))) {
        needed = true;
        break;
      }
    }
  }

  std::string out;
  out.reserve(text.size());
  for (const Piece& piece : pieces) {
    if (!piece.value) {
      out += piece.text;
    } else if (!isolate) {
      out += piece.text;
    } else if (needed) {
      // An empty value adds no invisible marks.
      if (piece.text.empty()) continue;
      if (bidi::is_one_isolate(piece.text)) {
        std::size_t first = 0;
        const char32_t initiator = utf8::next(piece.text, first);
        // The last character is a PDI of three bytes.
        out += bidi::wrap(initiator, piece.text.substr(first, piece.text.size() - first - 3));
      } else {
        out += bidi::wrap(bidi::FSI, piece.text);
      }
    } else if (bidi::is_one_isolate(piece.text)) {
      std::size_t first = 0;
      utf8::next(piece.text, first);
      // In purely left-to-right text the value's own isolate is removed, so the result carries no
      // needless controls.
      out += piece.text.substr(first, piece.text.size() - first - 3);
    } else {
      out += piece.text;
    }
  }
  return out;
}

// Doubled braces are not collapsed here, because escapes are off.
std::string fmt(std::string_view text, Pairs pairs) { return fill(text, pairs, true, false); }

}  // namespace vetra_i18n
