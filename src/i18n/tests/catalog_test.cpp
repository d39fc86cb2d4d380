/*
 * Checks how translation catalogs are read, from single rows up to a merged catalog. A row has
 * three tab-separated columns: context, source text and translation. The parse_row() tests fix the
 * exact error texts, the parse() tests the line numbering and duplicates, and the build_catalog()
 * tests the merging of common and app text, the log output and the message templates. The number
 * passed along is the count of plural forms the target language needs.
 */
#include <gtest/gtest.h>

#include "vetra_i18n/catalog.hpp"
#include "vetra_i18n/i18n.hpp"

namespace vetra_i18n::catalog {
namespace {

// forms is the plural form count handed to parse_row(), and problem is the whole error text,
// compared exactly.
struct BadRow {
  std::string line;
  std::size_t forms;
  std::string problem;
};

TEST(CatalogRow, RejectsBadRowsWithTheirProblem) {
  // Some literals are split after a hex escape, because in "\x01" "chern" the letter c would
  // otherwise be read as another hex digit. The cases cover column count, hidden characters, empty
  // text, placeholders, the trailing ellipsis, plurals, reserved contexts, escapes and message
  // templates.
  const std::vector<BadRow> rows = {
      {"\tSave\tSichern\t", 2, "4 columns; expected 3"},
      {"just text", 2, "1 columns; expected 3"},
      {"   ", 2, "1 columns; expected 3"},
      {"\tSa\rve\tSichern", 2, "invisible character in the row"},
      {"\tSave\tSi\xEF\xBB\xBF" "chern", 2, "invisible character in the row"},
      {"\tSave\tSi\x01" "chern", 2, "invisible character in the row"},
      {"\tSave\t", 2, "empty source text or translation"},
      {"@id\tlanguage.name\t", 2, "empty source text or translation"},
      {"\tcannot read {file}\tkann nicht lesen", 2, "placeholders differ from the source text"},
      {"\t{a} and {a}\t{a} und", 2, "placeholders differ from the source text"},
      {"\tSign out\xE2\x80\xA6\tAbmelden", 2, "trailing \xE2\x80\xA6 differs from the source text"},
      {"\tSign out\tAbmelden\xE2\x80\xA6", 2, "trailing \xE2\x80\xA6 differs from the source text"},
      {"@plural\t{n} file\t{n} Datei", 2, "plural source text must be one|other"},
      {"@plural\tone file|{n} files\t{n} Datei|{n} Dateien", 2,
       "plural source forms must be nonempty with the same placeholders"},
      {"@plural\t{n} file|{n} files\t{n} soubor|{n} soubory", 3, "expected 3 nonempty plural forms"},
      {"@plural\t{n} file|{n} files\t{n} soubor||{n} souborů", 3, "expected 3 nonempty plural forms"},
      {"@plural\t{n} file|{n} files\t{n} Datei|Dateien", 2, "plural form placeholders differ from the source text"},
      {"@heading\tSync\tSynchronisierung", 2, "unknown reserved context \"@heading\""},
      {"@a\"b\\\\\tSync\tSync", 2, "unknown reserved context \"@a\\\"b\\\\\""},
      {"\tSave\\q\tSichern", 2, "unknown escape \\q"},
      {"\tSave\tSichern\\", 2, "trailing backslash"},
      {"@msg\t{a}{b}\t{a}{b}", 2, "unmatchable message template"},
      {"@msg\t{a}\t{a}", 2, "unmatchable message template"},
      {"@msgplural\t{n}|{n}\t{n}|{n}", 2, "unmatchable message template"},
  };
  for (const BadRow& row : rows) {
    auto result = parse_row(row.line, row.forms);
    // Stops at the first row that is wrongly accepted, since error() has a meaning only for a
    // failed result.
    ASSERT_FALSE(result.has_value()) << row.line;
    EXPECT_EQ(result.error(), row.problem) << row.line;
  }
}

TEST(CatalogRow, AcceptsWellFormedRows) {
  // Placeholders may change their order in the translation; only the set with its repeats has to
  // agree.
  EXPECT_EQ(parse_row("\t{b} then {a}\t{a} dann {b}", 2).value().translation, "{a} dann {b}");
  // A space before the ellipsis is allowed, as both texts still end in one.
  EXPECT_EQ(parse_row("\tSign out\xE2\x80\xA6\tAbmelden \xE2\x80\xA6", 2).value().context, "");
  // Without the leading @ the context is free text, while "@heading" is refused above as an
  // unknown reserved one.
  EXPECT_EQ(parse_row("heading\tSync\tSynchronisierung", 2).value().context, "heading");
  EXPECT_EQ(parse_row("@id\tlanguage.name\tDeutsch", 2).value().translation, "Deutsch");
  // Columns are split at real tabs before escapes are decoded, so an escaped tab stays inside its
  // column. A doubled backslash followed by n gives a backslash and the letter n, not a line
  // break.
  EXPECT_EQ(parse_row("\tA\\nB\\tC\\\\n\tx\\ny", 2).value(), (Entry{"", "A\nB\tC\\n", "x\ny"}));
  EXPECT_TRUE(parse_row("@plural\t{n} file|{n} files\t{n} soubor|{n} soubory|{n} souborů", 3).has_value());
  EXPECT_TRUE(parse_row("@msg\t{a} and {b}\t{a} und {b}", 2).has_value());
}

TEST(CatalogText, SkipsCommentsBomAndCarriageReturnsAndCountsEveryLine) {
  const std::string text =
      "# one\n# two\n\n# four\n\tbad row\n\tSave\tSichern\r\n#x\tno\tcomment\n \t# blank first\tx\n"
      "\tSave\tSpeichern\n\tOpen\t\xC3\x96" "ffnen";
  // Both runs must agree, so a leading byte-order mark changes neither the entries nor the
  // numbering.
  for (const std::string& input : {text, "\xEF\xBB\xBF" + text}) {
    const Parsed parsed = parse(input, 2);
    ASSERT_EQ(parsed.entries.size(), 3u);
    EXPECT_EQ(parsed.entries[0], (Entry{"", "Save", "Sichern"}));
    EXPECT_EQ(parsed.entries[1], (Entry{" ", "# blank first", "x"}));
    EXPECT_EQ(parsed.entries[2].translation, "\xC3\x96" "ffnen");
    EXPECT_EQ(parsed.warnings, (std::vector<std::string>{
                                   "line 5: 2 columns; expected 3",
                                   "line 9: defined twice (same context and source text); the first is kept"}));
  }
  // Two bytes are never a byte-order mark.
  EXPECT_EQ(parse("\xEF\xBB", 2).warnings, std::vector<std::string>{"line 1: 1 columns; expected 3"});
}

TEST(CatalogText, PlaceholdersAreSortedWithRepeats) {
  // A name runs from an opening brace to the next closing one, so "{x{y}" gives "x{y", and the
  // unclosed brace at the end gives nothing.
  EXPECT_EQ(placeholders("{b} {a} {b} {x{y} {"), (std::vector<std::string>{"a", "b", "b", "x{y"}));
  EXPECT_EQ(placeholders("{}"), std::vector<std::string>{""});
}

TEST(CatalogBuild, AppReplacesCommonAndWarningsNameTheirText) {
  const ParsedCatalog parsed = build_catalog(
      "de", "\tSave\tSichern\n\tOpen\tAuf\n", "# c\n\tSave\tSpeichern\n\tcannot read {file}\tnicht\n@msg\tHello\tHallo\n", 2);
  EXPECT_EQ(parsed.rows.at("").at("Save"), "Speichern");
  EXPECT_EQ(parsed.rows.at("").at("Open"), "Auf");
  // An @msg row is also reachable through messages, keyed by its source text.
  EXPECT_EQ(parsed.messages.at("Hello"), "Hallo");
  EXPECT_EQ(parsed.warnings, std::vector<std::string>{"de/app: line 3: placeholders differ from the source text"});
}

TEST(CatalogBuild, WarningsGoToTheLogSink) {
  std::vector<std::string> logged;
  // The lambda holds a reference to logged, so the sink must be cleared before this test returns.
  set_log_sink([&](std::string_view target, std::string_view message) {
    logged.push_back(std::string(target) + " " + std::string(message));
  });
  build_catalog("cs", "", "\tA\tB\n\tA\tC\n", 3);
  set_log_sink({});
  // The same build again after the sink is cleared: the single expected entry shows that nothing
  // more reaches the old sink.
  build_catalog("cs", "", "\tA\tB\n\tA\tC\n", 3);
  EXPECT_EQ(logged, std::vector<std::string>{"vetra_i18n translation catalog: cs/app: line 2: defined twice (same "
                                             "context and source text); the first is kept; row skipped"});
}

TEST(CatalogBuild, TemplatesComeFromMessageRowsSorted) {
  // The plural row yields two templates, one per source form, so four rows give five templates.
  const ParsedCatalog parsed = build_catalog(
      "de", "",
      "@msg\t{a} is here\t{a} ist da\n@msg\tOpen {a} now\t{a} jetzt öffnen\n@msg\tA much longer {x}\tlang {x}\n"
      "@msgplural\t{n} file|{n} files\t{n} Datei|{n} Dateien\n",
      2);
  std::vector<std::string> order;
  for (const auto& item : parsed.templates) order.push_back(item.source);
  // Literal-first templates by their first literal, then the others by their literal length.
  EXPECT_EQ(order, (std::vector<std::string>{"A much longer {x}", "Open {a} now", "{a} is here", "{n} files",
                                             "{n} file"}));
  // Entry 3 is "{n} files". It carries the translations of all forms, not just its own, so the
  // right one can be chosen later by number.
  EXPECT_EQ(parsed.templates[3].translations, (std::vector<std::string>{"{n} Datei", "{n} Dateien"}));
  EXPECT_TRUE(parsed.templates[3].plural);
  // The plural row is also kept whole under its context, with the forms still joined by a bar.
  EXPECT_EQ(parsed.rows.at("@msgplural").at("{n} file|{n} files"), "{n} Datei|{n} Dateien");
}

}  // namespace
}  // namespace vetra_i18n::catalog
