// Every text that the sources pass to t, tc, tf, tn or tnf must have its row in all sixteen
// catalogs, the catalogs must hold the same rows, and none may give a warning.
//
// Scanned: src/**/*.cpp and src/**/*.hpp, except files below a "tests" folder (they call the
// functions with test data) and the glue's own files (src/core/src/i18n*.cpp and its header).
// Only string-literal arguments are checked; a call whose text is not a literal is not a text
// of the program's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <unicode/unistr.h>

#include "vetra_i18n/catalog.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::i18n {
namespace {

namespace fs = std::filesystem;

// One call as the scanner found it. An argument that is not made of literals keeps its place as an
// empty optional, so the positions match the parameters of the function. The line is that of the
// function's name.
struct Call {
  std::string function;               // t, tc, tf, tn or tnf
  std::vector<std::optional<std::string>> arguments;  // the value of each literal argument
  std::size_t line = 0;
};

// Appends the character as one to four bytes and leaves what is already in the string.
void append_utf8(std::string& out, std::uint32_t c) {
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
}

// A small lexer for what matters here: comments, character and string literals, identifiers.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Goes through the text once, so a second call on the same scanner finds nothing. The order of
  // the branches matters: comments come first, so that a quote inside one opens no string, and
  // literals come before identifiers, because the R or u8 of a prefix would otherwise be read as a
  // word.
  std::vector<Call> calls() {
    std::vector<Call> found;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (starts("//")) {
        skip_to('\n');
      } else if (starts("/*")) {
        // A comment that is never closed runs to the end of the text.
        const std::size_t end = text_.find("*/", at_ + 2);
        advance_to(end == std::string_view::npos ? text_.size() : end + 2);
      } else if (literal_start()) {
        read_literal();
      } else if (c == '\'') {
        skip_char_literal();
      } else if (is_ident_start(c)) {
        const std::size_t start = at_;
        while (at_ < text_.size() && is_ident(text_[at_])) ++at_;
        // The whole word is compared, so the last letter of "count" is not taken for a call of t.
        const std::string_view word = text_.substr(start, at_ - start);
        if (is_function(word) && qualifies(start)) {
          // Kept before the arguments are read, since they may run over several lines and move the
          // counter on.
          const std::size_t line = line_;
          if (auto args = arguments()) found.push_back({std::string(word), std::move(*args), line});
        }
      } else {
        step();
      }
    }
    return found;
  }

 private:
  static bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  static bool is_function(std::string_view w) { return w == "t" || w == "tc" || w == "tf" || w == "tn" || w == "tnf"; }

  bool starts(std::string_view s) const { return text_.substr(at_).starts_with(s); }
  // The line counter goes up only here, so every move that may cross a line break has to pass
  // through this function. Identifiers hold no line break and can be skipped without it.
  void step() {
    if (text_[at_] == '\n') ++line_;
    ++at_;
  }
  void advance_to(std::size_t end) {
    while (at_ < end) step();
  }
  void skip_to(char c) {
    while (at_ < text_.size() && text_[at_] != c) step();
  }
  // Blanks and comments may alternate, so this loops until neither follows. It lets a comment
  // stand between the name and its parenthesis, or between two literals that belong together.
  void skip_blanks() {
    for (;;) {
      while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) step();
      if (starts("//")) {
        skip_to('\n');
      } else if (starts("/*")) {
        const std::size_t end = text_.find("*/", at_ + 2);
        advance_to(end == std::string_view::npos ? text_.size() : end + 2);
      } else {
        return;
      }
    }
  }

  // A call of the glue: not a member (x.t, x->t), and when qualified, qualified by i18n.
  bool qualifies(std::size_t start) const {
    // Looks back over spaces and tabs, but not over line breaks. A call at the start of an
    // indented line therefore finds the line break in front of it and counts.
    std::size_t before = start;
    while (before > 0 && (text_[before - 1] == ' ' || text_[before - 1] == '\t')) --before;
    if (before == 0) return true;
    const char p = text_[before - 1];
    if (is_ident(p)) {
      // "return tf(...)" calls the glue; "x t(...)" (a declaration) does not.
      std::size_t begin = before;
      while (begin > 0 && is_ident(text_[begin - 1])) --begin;
      const std::string_view word = text_.substr(begin, before - begin);
      return word == "return" || word == "co_return" || word == "throw";
    }
    // The arrow is recognised by both characters, so the comparison "a > t(...)" still counts as a
    // call.
    if (p == '.' || (p == '>' && before >= 2 && text_[before - 2] == '-')) return false;
    if (p == ':' && before >= 2 && text_[before - 2] == ':') {
      std::size_t end = before - 2;
      std::size_t begin = end;
      while (begin > 0 && is_ident(text_[begin - 1])) --begin;
      // Only the name directly before the colons is read: "wrenharbor_core::i18n::tnf" gives
      // "i18n" and counts, "std::tn" gives "std" and does not.
      return text_.substr(begin, end - begin) == "i18n";
    }
    return true;
  }

  // Whether a string literal starts here: "...", R"(...)", u8"...", L"...", u"...", U"...".
  bool literal_start() const {
    // Each entry ends with the quote, so no more than one of them can match at a position.
    for (std::string_view prefix : {"u8R\"", "uR\"", "UR\"", "LR\"", "R\"", "u8\"", "u\"", "U\"", "L\"", "\""}) {
      if (!starts(prefix)) continue;
      // The letter before the quote may be the end of a longer name. That happens when arguments()
      // walks through a name character by character; the quote itself is then met a step later.
      if (prefix != "\"" && at_ > 0 && is_ident(text_[at_ - 1])) return false;
      return true;
    }
    return false;
  }

  std::string read_literal() {
    // The second condition looks only at what stands before the quote. For the literal "Rx" the
    // first one finds an R, but the part before the quote is empty, so the literal is not raw.
    const bool raw = text_.substr(at_, 4).find('R') != std::string_view::npos &&
                     text_.substr(at_, text_.substr(at_).find('"')).find('R') != std::string_view::npos;
    advance_to(at_ + text_.substr(at_).find('"') + 1);
    std::string value;
    if (raw) {
      const std::size_t paren = text_.find('(', at_);
      // The text between the quote and the parenthesis is the delimiter and must come back at the
      // end: a literal opened with cpp( closes with )cpp and a quote. Quotes and backslashes
      // before that are plain text and are copied as they stand.
      const std::string close = ")" + std::string(text_.substr(at_, paren - at_)) + "\"";
      const std::size_t end = text_.find(close, paren);
      value = std::string(text_.substr(paren + 1, end - paren - 1));
      advance_to(end + close.size());
      return value;
    }
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] != '\\') {
        value += text_[at_];
        step();
        continue;
      }
      step();
      const char e = text_[at_];
      step();
      switch (e) {
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case 'a': value += '\a'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'v': value += '\v'; break;
        // Takes as many hexadecimal digits as follow, as the language does: \x41 gives 4 * 16 + 1
        // = 65, the letter A.
        case 'x': {
          std::uint32_t v = 0;
          while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
            v = v * 16 + static_cast<std::uint32_t>(std::stoi(std::string(1, text_[at_]), nullptr, 16));
            step();
          }
          value += static_cast<char>(v);
          break;
        }
        case 'u':
        case 'U': {
          const std::size_t digits = e == 'u' ? 4 : 8;
          append_utf8(value, static_cast<std::uint32_t>(std::stoul(std::string(text_.substr(at_, digits)), nullptr, 16)));
          advance_to(at_ + digits);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            std::uint32_t v = static_cast<std::uint32_t>(e - '0');
            // The first digit is already in v, so at most two more are taken: \101 gives (1 * 8 +
            // 0) * 8 + 1 = 65, again the letter A.
            for (int i = 0; i < 2 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++i) {
              v = v * 8 + static_cast<std::uint32_t>(text_[at_] - '0');
              step();
            }
            value += static_cast<char>(v);
          } else {
            value += e;  // \" \' \\ \?
          }
      }
    }
    step();  // closing quote
    return value;
  }

  void skip_char_literal() {
    // A digit separator (1'000) is not a character literal.
    if (at_ > 0 && std::isxdigit(static_cast<unsigned char>(text_[at_ - 1]))) {
      step();
      return;
    }
    step();
    // A backslash takes the next character with it, so an escaped apostrophe does not end the
    // literal. Skipping the whole literal matters for '"', whose quote would otherwise open a
    // string.
    while (at_ < text_.size() && text_[at_] != '\'') {
      if (text_[at_] == '\\') step();
      step();
    }
    step();
  }

  // The arguments of the call that starts at the next "(", each with its value when it is made of
  // string literals only; none when no "(" follows.
  std::optional<std::vector<std::optional<std::string>>> arguments() {
    skip_blanks();
    if (at_ >= text_.size() || text_[at_] != '(') return std::nullopt;
    step();
    std::vector<std::optional<std::string>> args;
    std::string value;
    bool only_literals = true;
    bool any_literal = false;
    // Counts the brackets opened inside the arguments. In tn(count(x, y), ...) the comma between x
    // and y is met at depth 1 and does not end the first argument.
    int depth = 0;
    // Closes one argument and resets the state for the next. The second flag tells t(""), which
    // has an empty text, from t(), which has none.
    auto finish = [&] {
      args.push_back(only_literals && any_literal ? std::optional<std::string>(value) : std::nullopt);
      value.clear();
      only_literals = true;
      any_literal = false;
    };
    while (at_ < text_.size()) {
      skip_blanks();
      if (at_ >= text_.size()) break;
      const char c = text_[at_];
      // Literals that follow each other are joined into one value, as the compiler does. One
      // inside nested brackets is added too, but the brackets have already marked the argument as
      // not literal, so its value is dropped.
      if (literal_start()) {
        value += read_literal();
        any_literal = true;
        continue;
      }
      if (c == '\'') {
        skip_char_literal();
        only_literals = false;
        continue;
      }
      if (c == '(' || c == '{' || c == '[') ++depth;
      if ((c == ')' || c == '}' || c == ']') && depth > 0) {
        --depth;
        only_literals = false;
        step();
        continue;
      }
      if (c == ')' && depth == 0) {
        step();
        finish();
        return args;
      }
      if (c == ',' && depth == 0) {
        step();
        finish();
        continue;
      }
      // Whatever gets here, such as a name, an operator or an opening bracket, means that the
      // value is not known from the text alone.
      only_literals = false;
      step();
    }
    // The text ended before the closing parenthesis, so the call is not reported.
    return std::nullopt;
  }

  // Only a view: the string given to the constructor must live until calls() has returned. The
  // values in the result are copies.
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// A row that the catalogs must have for one call. Context and source together are the key, and the
// place of the call is kept for the report.
struct Need {
  std::string context;
  std::string source;
  bool context_or_plain = false;  // tc: a row of its context or a plain row
  std::string where;
};

// Turns calls into the keys under which the catalogs hold them. A call whose needed arguments are
// not all literals adds nothing.
std::vector<Need> needs_of(const std::vector<Call>& calls, const std::string& file) {
  std::vector<Need> needs;
  for (const Call& call : calls) {
    const std::string where = file + ":" + std::to_string(call.line);
    const auto& a = call.arguments;
    // Gives an empty value for a position that the call does not have. That value is static,
    // because the function returns a reference.
    auto literal = [&](std::size_t i) -> const std::optional<std::string>& {
      static const std::optional<std::string> none;
      return i < a.size() ? a[i] : none;
    };
    if ((call.function == "t" || call.function == "tf") && literal(0)) {
      needs.push_back({"", *literal(0), false, where});
    } else if (call.function == "tc" && literal(0) && literal(1)) {
      needs.push_back({*literal(0), *literal(1), true, where});
    } else if ((call.function == "tn" || call.function == "tnf") && literal(1) && literal(2)) {
      // The first argument is the number, so the two forms stand at 1 and 2. They share one row,
      // with the key "{n} file|{n} files" for example.
      needs.push_back({"@plural", *literal(1) + "|" + *literal(2), false, where});
    }
  }
  return needs;
}

// The report puts each row on one line with a tab after the context, so line breaks and tabs
// inside a text must not appear as such. The backslash is doubled to keep a written \n apart from
// a real line break.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(CatalogCoverage, ScannerReadsCallsAsTheCompilerMeansThem) {
  // The delimiter cpp is needed because the sample holds a raw literal itself, whose end would
  // otherwise close this one.
  const std::string source = R"cpp(
    // t("in a comment") is no call
    auto a = t("Accounts");
    auto b = i18n::tc("heading", "Sync");
    auto c = tf("cannot read \"{file}\"\n", {{"file", path}});
    auto d = tn(count(x, y), "{n} file", "{n} files");
    auto e = wrenharbor_core::i18n::tnf(n, "{n} item in {name}", "{n} items in {name}", {{"name", s}});
    auto f = object.t("member call");
    auto g = std::tn(1, "other namespace", "x");
    auto h = t(variable);
    auto i = t(u8"Caf\u00e9 \x41\101\\");
    auto j = t(R"(raw "quoted")");
    char k = '"'; auto l = t("after a quote char");
    /* t("block comment") */ int m = 1'000; auto n2 = tc("menu", "Quit");
    if (x) return tf("returned {n}", {{"n", s}}); size_t t(3);
  )cpp";
  const std::vector<Need> needs = needs_of(Scanner(source).calls(), "x.cpp");
  std::vector<std::pair<std::string, std::string>> got;
  for (const Need& need : needs) got.emplace_back(need.context, need.source);
  // The rows come in the order of the calls. Missing on purpose are the texts in comments, the
  // member call, the call in namespace std, the variable and the declaration of a size_t named t.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"", "Accounts"},
                     {"heading", "Sync"},
                     {"", "cannot read \"{file}\"\n"},
                     {"@plural", "{n} file|{n} files"},
                     {"@plural", "{n} item in {name}|{n} items in {name}"},
                     {"", "Caf\u00e9 AA\\"},
                     {"", "raw \"quoted\""},
                     {"", "after a quote char"},
                     {"menu", "Quit"},
                     {"", "returned {n}"},
                 }));
  EXPECT_EQ(needs.front().where, "x.cpp:3");
}

TEST(CatalogCoverage, EveryTextOfTheSourcesHasItsRowInEveryCatalog) {
  // WRENHARBOR_SCAN_DIR may name another checkout to scan (for example a clean export of a commit).
  const char* other = std::getenv("WRENHARBOR_SCAN_DIR");
  // An empty value of the variable counts as not set.
  const fs::path base = other && *other ? fs::path(other) : fs::path(WRENHARBOR_SOURCE_DIR);
  const fs::path root = base / "src";
  ASSERT_TRUE(fs::is_directory(root)) << root;
  std::vector<Need> needs;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
    // Taken relative to the base and with forward slashes, so the filters below do not depend on
    // where the checkout lies or on the system's separator.
    const std::string relative = fs::relative(path, base).generic_string();
    if (relative.find("/tests/") != std::string::npos) continue;
    if (relative.starts_with("src/core/src/i18n") || relative == "src/core/include/wrenharbor_core/i18n.hpp") continue;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    for (Need& need : needs_of(Scanner(content).calls(), relative)) needs.push_back(std::move(need));
    ++files;
  }
  // A scan that found no file would report no missing text and pass.
  ASSERT_GT(files, 0u);

  // The rows of each catalog, as the program parses them.
  const auto& i18n = object();
  std::map<std::string, std::set<std::pair<std::string, std::string>>> rows;
  // All findings are collected here and checked once at the end, so one run shows everything that
  // has to be added.
  std::string problems;
  // The catalogs have the language indexes from 2 on, one for each entry of CATALOGS.
  for (std::uint32_t index = 2; index < 2 + CATALOGS.size(); ++index) {
    const Lang lang{index};
    const std::string code = i18n.code(lang);
    const vetra_i18n::ParsedCatalog* parsed = i18n.parsed(lang);
    ASSERT_NE(parsed, nullptr) << code;
    for (const std::string& warning : parsed->warnings) problems += "warning: " + warning + "\n";
    for (const auto& [context, sources] : parsed->rows)
      for (const auto& [source, translation] : sources) rows[code].emplace(context, source);
  }
  // The first catalog by code is the measure. Each one is compared with it in both directions, so
  // a row missing there shows up as a surplus row in the others.
  const auto& reference = rows.begin()->second;
  for (const auto& [code, set] : rows) {
    for (const auto& row : reference)
      if (!set.contains(row))
        problems += code + " lacks a row that " + rows.begin()->first + " has: " + row.first + "\t" + escaped(row.second) + "\n";
    for (const auto& row : set)
      if (!reference.contains(row))
        problems += code + " has a row that " + rows.begin()->first + " lacks: " + row.first + "\t" + escaped(row.second) + "\n";
  }
  // One line per missing text: where it is used and which catalogs lack it.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::vector<std::string>>> missing;
  for (const Need& need : needs) {
    for (const auto& [code, set] : rows) {
      // For tc a plain row with the same text is enough; the other functions need the exact key.
      const bool found = set.contains({need.context, need.source}) ||
                         (need.context_or_plain && set.contains({std::string(), need.source}));
      if (found) continue;
      // Filed by key, so a text used in many places gives one line that names the first place
      // where it was found missing.
      auto& [where, codes] = missing[{need.context, need.source}];
      if (where.empty()) where = need.where;
      // A second use of the same text meets the same catalogs again, and each code should be
      // listed once.
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
  }
  for (const auto& [row, what] : missing) {
    const auto& [where, codes] = what;
    std::string which = codes.size() == rows.size() ? "all catalogs" : "";
    if (which.empty())
      for (const std::string& code : codes) which += (which.empty() ? "" : " ") + code;
    problems += "missing row (" + where + ", " + which + "): " + row.first + "\t" + escaped(row.second) + "\n";
  }
  EXPECT_TRUE(problems.empty()) << problems;
}

TEST(CatalogCoverage, CatalogsHaveTheFormsOfTheirLanguage) {
  const auto& i18n = object();
  std::map<std::string, std::size_t> forms;
  for (std::uint32_t index = 2; index < 2 + CATALOGS.size(); ++index)
    forms[i18n.code(Lang{index})] = i18n.forms(Lang{index});
  const std::map<std::string, std::size_t> expected = {
      {"ar", 6}, {"cs", 3}, {"da", 2}, {"de", 2}, {"es", 2}, {"fi", 2}, {"fr", 2}, {"it", 2},
      {"nb", 2}, {"nl", 2}, {"pl", 3}, {"pt-br", 2}, {"sv", 2}, {"tr", 2}, {"uk", 3}, {"vi", 1}};
  // The whole maps are compared, so a language too many or too few fails as well as a wrong number
  // of forms.
  EXPECT_EQ(forms, expected);
  for (const CatalogText& record : CATALOGS) {
    EXPECT_TRUE(record.common.empty()) << record.code;
    // These three bytes are the UTF-8 byte order mark. Neither it nor a carriage return may be in
    // a catalog's text.
    EXPECT_FALSE(record.app.starts_with("\xEF\xBB\xBF")) << record.code;
    EXPECT_EQ(record.app.find('\r'), std::string_view::npos) << record.code;
  }
}

}  // namespace
}  // namespace wrenharbor_core::i18n
