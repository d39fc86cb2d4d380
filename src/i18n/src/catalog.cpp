/*
 * Reads a translation catalogue of tab-separated rows (context, source text, translation) into
 * entries plus a warning for each rejected row. parse cuts the text into lines and hands each to
 * parse_row, which unescapes the columns and then picks the checks by context. Errors travel as
 * strings in std::expected and become numbered warnings in parse, so one bad row does not stop the
 * rest. The forms count passes through unchanged to the plural check.
 */
#include "vetra_i18n/catalog.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "utf8.hpp"
#include "vetra_i18n/message.hpp"

namespace vetra_i18n::catalog {

namespace {

// Tab (0x09) is left out of the ranges because it separates the columns.
bool is_invisible(char32_t c) {
  return (c <= 0x08) || (c >= 0x0A && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF;
}

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// Looks for the single character U+2026; three full stops do not count, nor does an ellipsis
// followed by a space.
bool ends_with_ellipsis(std::string_view text) { return text.ends_with(ELLIPSIS); }

// The context written in double quotes with backslash escapes for quotes, backslashes and controls.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::next(text, at);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
          out += "}";
        } else {
          out.append(text.substr(start, at - start));
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::expected<std::string, std::string> unescape(std::string_view column) {
  std::string out;
  out.reserve(column.size());
  for (std::size_t at = 0; at < column.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::next(column, at);
    if (c != '\\') {
      out.append(column.substr(start, at - start));
      continue;
    }
    if (at >= column.size()) return std::unexpected(std::string("trailing backslash"));
    const std::size_t escaped_start = at;
    // Reads a whole character, not one byte, so that the error message can quote a non-ASCII
    // character intact.
    const char32_t escaped = utf8::next(column, at);
    if (escaped == 'n') {
      out += '\n';
    } else if (escaped == 't') {
      out += '\t';
    } else if (escaped == '\\') {
      out += '\\';
    } else {
      return std::unexpected("unknown escape \\" + std::string(column.substr(escaped_start, at - escaped_start)));
    }
  }
  return out;
}

// Names are sorted but duplicates stay, so two texts compare equal when they use the same names
// equally often in any order: "{b} {a} {a}" gives a, a, b. An unclosed brace ends the search.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The source needs exactly two forms, while the translation needs as many as the target language
// has. With forms = 3, "{n} file|{n} files" needs three nonempty parts, each containing {n} once.
std::expected<void, std::string> check_plural(std::string_view source, std::string_view translation,
                                              std::size_t forms) {
  const auto english = utf8::split(source, "|");
  if (english.size() != 2) return std::unexpected(std::string("plural source text must be one|other"));
  if (english[0].empty() || english[1].empty() || placeholders(english[0]) != placeholders(english[1]))
    return std::unexpected(std::string("plural source forms must be nonempty with the same placeholders"));
  const auto translated = utf8::split(translation, "|");
  if (translated.size() != forms ||
      std::any_of(translated.begin(), translated.end(), [](std::string_view f) { return f.empty(); }))
    return std::unexpected("expected " + std::to_string(forms) + " nonempty plural forms");
  const auto expected = placeholders(english[1]);
  for (std::string_view form : translated)
    if (placeholders(form) != expected)
      return std::unexpected(std::string("plural form placeholders differ from the source text"));
  return {};
}

std::expected<void, std::string> check_matchable(std::string_view pattern) {
  // The parsed template is discarded; the call just tests whether the pattern can be parsed for
  // matching.
  if (!message::Template::parse(pattern, {}, false))
    return std::unexpected(std::string("unmatchable message template"));
  return {};
}

std::expected<Entry, std::string> parse_row(std::string_view line, std::size_t forms) {
  // Columns are split before unescaping, so an escaped \t inside a column does not start a new
  // one.
  const auto columns = utf8::split(line, "\t");
  if (columns.size() != 3) return std::unexpected(std::to_string(columns.size()) + " columns; expected 3");
  for (std::size_t at = 0; at < line.size();) {
    const char32_t c = utf8::next(line, at);
    // This looks at the raw line, so a control character typed directly is refused while the
    // written escape \n passes.
    if (c != '\t' && is_invisible(c)) return std::unexpected(std::string("invisible character in the row"));
  }
  Entry entry;
  auto context = unescape(columns[0]);
  if (!context) return std::unexpected(context.error());
  auto source = unescape(columns[1]);
  if (!source) return std::unexpected(source.error());
  auto translation = unescape(columns[2]);
  if (!translation) return std::unexpected(translation.error());
  entry.context = std::move(*context);
  entry.source = std::move(*source);
  entry.translation = std::move(*translation);
  if (entry.source.empty() || entry.translation.empty())
    return std::unexpected(std::string("empty source text or translation"));

  const std::string& ctx = entry.context;
  // An @id row skips the placeholder and ellipsis comparisons below, so its two texts may differ
  // in both.
  if (ctx == "@id") return entry;
  if (ctx == "@plural") {
    if (auto ok = check_plural(entry.source, entry.translation, forms); !ok) return std::unexpected(ok.error());
    return entry;
  }
  if (ctx == "@msgplural") {
    if (auto ok = check_plural(entry.source, entry.translation, forms); !ok) return std::unexpected(ok.error());
    for (std::string_view part : utf8::split(entry.source, "|"))
      if (auto ok = check_matchable(part); !ok) return std::unexpected(ok.error());
    return entry;
  }
  // Contexts starting with "@" are reserved. Rejecting unknown ones keeps a misspelt "@plurals"
  // from being read as an ordinary context with no plural check.
  if (ctx.starts_with("@") && ctx != "@msg") return std::unexpected("unknown reserved context " + quoted(ctx));
  if (placeholders(entry.source) != placeholders(entry.translation))
    return std::unexpected(std::string("placeholders differ from the source text"));
  if (ends_with_ellipsis(entry.source) != ends_with_ellipsis(entry.translation))
    return std::unexpected(std::string("trailing \xE2\x80\xA6 differs from the source text"));
  if (ctx == "@msg")
    if (auto ok = check_matchable(entry.source); !ok) return std::unexpected(ok.error());
  return entry;
}

Parsed parse(std::string_view text, std::size_t forms) {
  Parsed result;
  // The byte order mark is removed up front; left in place, parse_row would refuse the first row
  // for an invisible character.
  if (text.size() >= 3 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::set<std::pair<std::string, std::string>> seen;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without a newline, end is text.size(), so start passes the size and the loop
    // ends.
    start = end + 1;
    // Counted before blank and comment lines are skipped, so warnings give the line's position in
    // the file.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto row = parse_row(line, forms);
    if (!row) {
      result.warnings.push_back("line " + std::to_string(number) + ": " + row.error());
      continue;
    }
    // The key is copied into the set before the row is moved below. Rejected rows do not get this
    // far, so a later correct row with the same key is still accepted.
    if (!seen.emplace(row->context, row->source).second) {
      result.warnings.push_back("line " + std::to_string(number) +
                                ": defined twice (same context and source text); the first is kept");
      continue;
    }
    result.entries.push_back(std::move(*row));
  }
  return result;
}

}  // namespace vetra_i18n::catalog
