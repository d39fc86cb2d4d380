/*
 * Checks the process-wide translation functions against exact texts from the catalogs. A static
 * initializer installs a fixed system language list and region before gtest runs a test, so the
 * machine's own settings don't decide the results. The tests share one selected language: they set
 * what they need, and the fixture goes back to the empty selection, which means following the
 * system. A thread may override the language for itself.
 */
#include <gtest/gtest.h>

#include <thread>

#include "vetra_i18n/region.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::i18n {
namespace {

// Bidirectional isolates of Unicode: LRI opens a left-to-right run, FSI one that takes its
// direction from its first strong character, and PDI closes either. They are invisible in output,
// so the expected texts name them.
const std::string LRI = "\u2066", PDI = "\u2069", FSI = "\u2068";

// The process's object is built once: before any test runs, the system prefers German (after a
// language without a catalog) and writes numbers in the C region (no grouping, "." decimals).
const bool configured = use_system_sources(vetra_i18n::SystemSources{
    [] { return std::vector<std::string>{"eo", "de-AT", "fr"}; },
    [] { return vetra_i18n::region::Region::from_tag("C.UTF-8"); }});

// A fatal failure in SetUp skips the test body, so no test runs against the machine's own
// language. TearDown keeps one test's selection from reaching the next.
class Glue : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(configured); }
  void TearDown() override { set_language(""); }
};

TEST_F(Glue, FollowsTheSystemUntilTheUserChooses) {
  // The list is tried in order: `eo` gives nothing, `de-AT` is served by the `de` catalog, and
  // `fr` is not reached.
  EXPECT_EQ(system_language(), object().from_code("de").value());
  EXPECT_EQ(t("Accounts"), "Konten");
  EXPECT_EQ(selected(), "");
  set_language("fr");
  EXPECT_EQ(t("Accounts"), "Comptes");
  std::string other_thread;
  // A thread without a language of its own sees the process-wide choice.
  std::thread([&] { other_thread = std::string(t("Accounts")); }).join();
  EXPECT_EQ(other_thread, "Comptes");
  set_language("");
  EXPECT_EQ(t("Accounts"), "Konten");
  EXPECT_FALSE(use_system_sources({})) << "the object exists already";
}

// What selected() returns can be stored and passed back: the second set_language must change
// neither selection nor language. Codes come back in lower case (`pt-BR` gives `pt-br`), while
// `xx`, `pseudo` and the empty code all select nothing.
TEST_F(Glue, SelectionRoundTrips) {
  struct Case {
    std::string code;
    std::string selected;
  };
  for (const Case& c : std::vector<Case>{{"DE", "de"}, {"pt-BR", "pt-br"}, {"en", "en"}, {"EN", "en"},
                                         {"xx", ""}, {"pseudo", ""}, {"", ""}}) {
    set_language(c.code);
    EXPECT_EQ(selected(), c.selected) << c.code;
    const std::string stored = selected();
    const Lang before = language();
    set_language(stored);
    EXPECT_EQ(selected(), stored) << c.code;
    EXPECT_EQ(language(), before) << c.code;
  }
  // Choosing English differs from choosing nothing, which would show German here.
  set_language("en");
  EXPECT_EQ(t("Accounts"), "Accounts");
}

TEST_F(Glue, ThreadLanguageWinsOnlyOnItsThread) {
  set_language("de");
  std::string there;
  std::thread([&] {
    set_thread_language(object().from_code("sv"));
    there = std::string(t("Accounts"));
  }).join();
  EXPECT_EQ(there, "Konton");
  EXPECT_EQ(t("Accounts"), "Konten");
}

TEST_F(Glue, ContextRowsThenPlainRowsThenEnglish) {
  set_language("de");
  // `Sync` has a row of its own for headings. `Accounts` has none for `menu` and takes the plain
  // row, and a text without any row comes back as the English source.
  EXPECT_EQ(tc("heading", "Sync"), "Synchronisierung");
  EXPECT_EQ(tc("menu", "Accounts"), "Konten");
  EXPECT_EQ(tc("heading", "No such row"), "No such row");
  // The plain row, not the heading's.
  EXPECT_EQ(t("Sync"), "Synchronisieren");
}

TEST_F(Glue, CountedTexts) {
  set_language("en");
  EXPECT_EQ(tn(1, "{n} file is blocked now.", "{n} files are blocked now."), "1 file is blocked now.");
  EXPECT_EQ(tn(0, "{n} file is blocked now.", "{n} files are blocked now."), "0 files are blocked now.");
  set_language("de");
  EXPECT_EQ(tn(1, "{n} file is blocked now.", "{n} files are blocked now."), "1 Datei ist jetzt blockiert.");
  EXPECT_EQ(tn(1000, "{n} file is blocked now.", "{n} files are blocked now."), "1000 Dateien sind jetzt blockiert.");
  EXPECT_EQ(tnf(2, "{n} conflict in {name}", "{n} conflicts in {name}", {{"name", "Work"}}), "2 Konflikte in Work");
  set_language("ar");
  // In a right-to-left language the count is wrapped in LRI and PDI. A named value gets FSI
  // instead, because its own characters decide its direction.
  EXPECT_EQ(tn(3, "{n} file is blocked now.", "{n} files are blocked now."),
            LRI + "3" + PDI + " \u0645\u0644\u0641\u0627\u062A \u0645\u062D\u0638\u0648\u0631\u0629 \u0627\u0644\u0622\u0646.");
  // Without a row the English forms show, with the count isolated only because nothing is right to left.
  EXPECT_EQ(tn(2, "{n} apple", "{n} apples"), "2 apples");
  const std::string filled = tnf(1, "{n} new folder in {name}", "{n} new folders in {name}", {{"name", "Box"}});
  EXPECT_NE(filled.find(FSI + "Box" + PDI), std::string::npos) << filled;
}

TEST_F(Glue, FilledTextsAndEmptyValues) {
  set_language("en");
  EXPECT_EQ(tf("cannot read {file}", {{"file", "a.txt"}}), "cannot read a.txt");
  // Values go in as they are: the `{x}` inside the value of `file` is not filled with `no`, and
  // percent signs have no meaning.
  EXPECT_EQ(tf("100% of {file}", {{"file", "%s{x}"}, {"x", "no"}}), "100% of %s{x}");
  set_language("ar");
  const std::string text = tnf(2, "{n} conflict in {name}", "{n} conflicts in {name}", {{"name", ""}});
  EXPECT_EQ(text.find(FSI), std::string::npos) << "an empty value adds no isolate";
}

TEST_F(Glue, DirectionAndNames) {
  for (Lang lang : object().languages()) {
    set_language(object().code(lang));
    EXPECT_EQ(is_rtl(), object().code(lang) == "ar") << object().code(lang);
  }
  EXPECT_EQ(name(vetra_i18n::ENGLISH), "English");
  EXPECT_EQ(name(object().from_code("pt-br").value()), "Portugu\u00EAs (Brasil)");
  // Pins the number behind a language as well: 13 is `pt-br`.
  EXPECT_EQ(name(Lang{13}), "Portugu\u00EAs (Brasil)");
}

TEST_F(Glue, LanguagesAreSortedByFoldedName) {
  std::vector<std::string> codes;
  for (const auto& [code, native] : languages()) codes.push_back(code);
  // The order follows the native names, not the codes: `fi` (Suomi) stands just before `sv`, and
  // `cs` (Čeština) comes first because its accent is folded away.
  EXPECT_EQ(codes, (std::vector<std::string>{"cs", "da", "de", "en", "es", "fr", "it", "nl", "nb", "pl", "pt-br",
                                              "fi", "sv", "vi", "tr", "uk", "ar"}));
  const auto list = languages();
  EXPECT_NE(std::find(list.begin(), list.end(), std::pair<std::string, std::string>{"en", "English"}), list.end());
}

TEST_F(Glue, SizesAndIntegersInTheRegionWithoutGrouping) {
  set_language("en");
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // The size options of the glue: whole bytes, one decimal from KB, up to TB.
  for (const Case& c : std::vector<Case>{{1023, "1023 B"}, {1536, "1.5 KB"}, {1048575, "1.0 MB"},
                                         {1125899906842624ULL, "1024.0 TB"}})
    EXPECT_EQ(bytes(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(integer(1234567), "1234567");
  set_language("cs");
  // The unit's spelling comes from the language, the decimal point from the region: Czech text
  // still shows "1.5".
  EXPECT_EQ(bytes(1536), "1.5 kB");
  set_language("ar");
  EXPECT_EQ(bytes(1536), LRI + "1.5" + PDI + " \u0643.\u0628");
}

}  // namespace
}  // namespace wrenharbor_core::i18n
