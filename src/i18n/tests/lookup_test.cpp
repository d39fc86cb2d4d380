/*
 * Checks the I18n object built from embedded catalogs: the warnings from building it, the fallback
 * lists, the lookup of texts, and the choice of a language from codes, tags and system
 * preferences. Accepted records are numbered from Lang{2} in the order given, which is why the
 * tests can name languages by number. A second list says which of them may be chosen, so a catalog
 * can be embedded and still not be on offer.
 */
#include <gtest/gtest.h>

#include <thread>

#include "vetra_i18n/i18n.hpp"

namespace vetra_i18n {
namespace {

const std::string_view GERMAN =
    "# German\n@id\tlanguage.name\tDeutsch\n\tAccounts\tKonten\nheading\tSync\tSynchronisierung\n"
    "\tSync\tAbgleich\n\tbad row\n";
// The hex escapes are the two UTF-8 bytes of one letter; the escape ends at the "s" because that
// is no hex digit.
const std::string_view PORTUGUESE = "@id\tlanguage.name\tPortugu\xC3\xAAs\n\tFile\tArquivo\n";
// Folder exists only here and File has a different translation in each catalog, so a result shows
// which of the two answered.
const std::string_view EUROPEAN = "@id\tlanguage.name\tPortugu\xC3\xAAs europeu\n\tFile\tFicheiro\n\tFolder\tPasta\n";

// Both vectors end with this call, but the texts in them are literals and constants that last for
// the whole program, so text borrowed from a catalog stays valid afterwards.
I18n::Created make(std::vector<CatalogRecord> records, std::vector<std::string_view> listed, SystemSources sources = {}) {
  return I18n::make(records, listed, std::move(sources));
}

TEST(I18nMake, WarnsAboutReservedRepeatedAndRuleLessCodes) {
  // Codes are compared in lower case: DE is accepted as de, and the second de is then a repeat.
  // Skipped records use up no number, so tlh, fifth in the list, becomes Lang{3}. Missing plural
  // rules only warn; the language is kept, with a single form.
  auto created = make({{"DE", "", GERMAN}, {"de", "", ""}, {"pseudo", "", ""}, {"EN", "", ""}, {"tlh", "", ""}},
                      {"de", "tlh"});
  EXPECT_EQ(created.warnings, (std::vector<std::string>{"de: reserved or embedded twice; skipped",
                                                         "pseudo: reserved or embedded twice; skipped",
                                                         "en: reserved or embedded twice; skipped",
                                                         "tlh: no plural rules; plurals show in English"}));
  const I18n& i18n = *created.i18n;
  EXPECT_EQ(i18n.code(Lang{2}), "de");
  EXPECT_EQ(i18n.code(Lang{3}), "tlh");
  EXPECT_EQ(i18n.forms(Lang{3}), 1u);
  EXPECT_EQ(i18n.t(Lang{2}, "Accounts"), "Konten");
  // The bad row is not among the warnings compared in full above; it is reported with the parsed
  // catalog instead.
  EXPECT_EQ(i18n.parsed(Lang{2})->warnings, std::vector<std::string>{"de/app: line 6: 2 columns; expected 3"});
}

TEST(I18nMake, FallbackListsUseOnlyARegionParent) {
  auto created = make({{"pt-br", "", PORTUGUESE}, {"pt", "", EUROPEAN}, {"zh-hant", "", ""}, {"zh", "", ""},
                       {"es-419", "", ""}, {"es", "", ""}},
                      {"pt-br", "pt", "zh-hant", "zh", "es-419", "es"});
  const I18n& i18n = *created.i18n;
  // A list begins with the language itself, followed by its parent if there is one. pt-br leads to
  // pt and es-419 to es, but zh-hant does not lead to zh: that subtag is a script, and the parent
  // may be written in another one.
  EXPECT_EQ(i18n.fallbacks(Lang{2}), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(i18n.fallbacks(Lang{4}), (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(i18n.fallbacks(Lang{6}), (std::vector<std::uint32_t>{6, 7}));
  EXPECT_TRUE(i18n.fallbacks(ENGLISH).empty());
  EXPECT_EQ(i18n.t(Lang{2}, "File"), "Arquivo");
  EXPECT_EQ(i18n.t(Lang{2}, "Folder"), "Pasta") << "found in the parent";
  // The name is the catalog's own, not the parent's "europeu" one.
  EXPECT_EQ(i18n.name(Lang{2}), "Portugu\xC3\xAAs");
  EXPECT_EQ(i18n.name(Lang{4}), "zh-hant") << "no @id row: named by its code";
}

TEST(I18nLookup, ContextThenPlainThenEnglish) {
  auto created = make({{"de", "", GERMAN}}, {"de"});
  const I18n& i18n = *created.i18n;
  const Lang de{2};
  // The heading row wins for its own context. No row has the context menu, so that lookup takes
  // the plain row, and a text with no row at all comes back in English.
  EXPECT_EQ(i18n.tc(de, "heading", "Sync"), "Synchronisierung");
  EXPECT_EQ(i18n.tc(de, "menu", "Sync"), "Abgleich");
  EXPECT_EQ(i18n.tc(de, "menu", "Missing"), "Missing");
  EXPECT_EQ(i18n.t(de, "Sync"), "Abgleich");
  // A number that belongs to no language acts as English instead of failing.
  for (Lang lang : {ENGLISH, Lang{99}}) EXPECT_EQ(i18n.t(lang, "Accounts"), "Accounts");
  EXPECT_EQ(i18n.code(Lang{99}), "en");
  EXPECT_EQ(i18n.name(Lang{99}), "en");
  EXPECT_EQ(i18n.name(ENGLISH), "English");
  // Borrowed from the catalog: the same storage on every call.
  EXPECT_EQ(i18n.t(de, "Accounts").data(), i18n.t(de, "Accounts").data());
}

TEST(I18nLookup, PseudoLocaleMarksEveryLineOnce) {
  auto created = make({}, {});
  const I18n& i18n = *created.i18n;
  const std::string_view first = i18n.t(PSEUDO, "Save");
  EXPECT_EQ(first, "\u27E6Save\u27E7");
  // The same address for another context shows that the marked text is stored once per English
  // text and that the context plays no part.
  EXPECT_EQ(i18n.tc(PSEUDO, "heading", "Save").data(), first.data());
  EXPECT_EQ(i18n.mark("a\nb"), "\u27E6a\u27E7\n\u27E6b\u27E7");
  EXPECT_EQ(i18n.mark(""), "\u27E6\u27E7");
}

TEST(I18nChoice, CodesAndTags) {
  auto created = make({{"de", "", GERMAN}, {"fr", "", ""}, {"pt-br", "", PORTUGUESE}, {"sv", "", ""}},
                      {"de", "fr", "pt-br"});
  const I18n& i18n = *created.i18n;
  // from_code takes only a whole code, in either case, while match_tag below also reduces a tag to
  // a related catalog: pt-PT finds pt-br, as no pt is embedded. Neither offers pseudo or the
  // unlisted sv.
  EXPECT_EQ(i18n.from_code("EN"), ENGLISH);
  EXPECT_EQ(i18n.from_code("De"), Lang{2});
  EXPECT_EQ(i18n.from_code(""), std::nullopt);
  EXPECT_EQ(i18n.from_code("pseudo"), std::nullopt);
  EXPECT_EQ(i18n.from_code("sv"), std::nullopt) << "not listed";
  struct Case {
    std::string tag;
    std::optional<Lang> lang;
  };
  for (const Case& c : std::vector<Case>{{"C", ENGLISH},
                                         {"POSIX", ENGLISH},
                                         {"C.UTF-8", ENGLISH},
                                         {"de_DE.UTF-8", Lang{2}},
                                         {"pt-PT", Lang{4}},
                                         {"sv-SE", std::nullopt},
                                         {"pseudo", std::nullopt},
                                         {"", std::nullopt},
                                         {"en-GB", ENGLISH}})
    EXPECT_EQ(i18n.match_tag(c.tag), c.lang) << c.tag;
  EXPECT_EQ(i18n.languages(), (std::vector<Lang>{ENGLISH, Lang{2}, Lang{3}, Lang{4}}));
}

TEST(I18nChoice, SystemLanguageIsTheFirstMatchingPreference) {
  struct Case {
    std::vector<std::string> preferred;
    Lang expected;
  };
  // Preferences are tried in order and those without a match are passed over: sv and eo fail, so
  // fr_CA gives French. C.UTF-8 counts as a match for English, so the German after it is not
  // reached. When nothing matches, English is used.
  for (const Case& c : std::vector<Case>{{{"sv", "eo", "fr_CA.UTF-8", "de"}, Lang{3}},
                                         {{"zh-TW"}, ENGLISH},
                                         {{}, ENGLISH},
                                         {{"de-AT"}, Lang{2}},
                                         {{"C.UTF-8", "de_DE.UTF-8"}, ENGLISH},
                                         {{"fr_FR.UTF-8", "POSIX"}, Lang{3}}}) {
    // Counts calls of the preference source; two questions with one read show that the answer is
    // kept. The source refers to this counter and to the case, so the object must not outlive the
    // loop body.
    int reads = 0;
    auto created = make({{"de", "", GERMAN}, {"fr", "", ""}}, {"de", "fr"},
                        SystemSources{[&] { ++reads; return c.preferred; }, {}});
    EXPECT_EQ(created.i18n->system_lang(), c.expected);
    EXPECT_EQ(created.i18n->system_lang(), c.expected);
    EXPECT_EQ(reads, 1);
  }
}

TEST(I18nLookup, ConcurrentFirstUseParsesOnce) {
  auto created = make({{"de", "", GERMAN}}, {"de"});
  const I18n& i18n = *created.i18n;
  std::vector<std::thread> threads;
  std::vector<std::string_view> seen(8);
  // Each thread writes its own element of a vector that already has its full size, so the writes
  // need no lock, and the joins come before the first read.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = i18n.t(Lang{2}, "Accounts"); });
  for (auto& thread : threads) thread.join();
  for (std::string_view s : seen) EXPECT_EQ(s.data(), seen[0].data());
}

}  // namespace
}  // namespace vetra_i18n
