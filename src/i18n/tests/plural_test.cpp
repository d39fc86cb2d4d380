/*
 * Checks which plural category a count falls into and which translated form is shown for it. Rules
 * come from plural_rules by language code, and a catalog's @plural row lists one form for each
 * entry of categories(), in that order. The counted texts are then read through trn, with the
 * region C so that counts appear without grouping.
 */
#include <gtest/gtest.h>

#include "vetra_i18n/i18n.hpp"

namespace vetra_i18n {
namespace {

using C = Category;

TEST(PluralRules, CategoriesOfTheCatalogLanguages) {
  // These are the categories that have a form in a catalog, and their order is the order of the
  // forms. Polish ends with Many because whole counts do not reach its Other. The code und has
  // rules with one category, whereas tlh below has no rules at all.
  const std::vector<std::pair<std::string, std::vector<Category>>> table = {
      {"ar", {C::Zero, C::One, C::Two, C::Few, C::Many, C::Other}},
      {"cs", {C::One, C::Few, C::Other}},
      {"pl", {C::One, C::Few, C::Many}},
      {"uk", {C::One, C::Few, C::Many}},
      {"vi", {C::Other}},
      {"de", {C::One, C::Other}},
      {"fr", {C::One, C::Other}},
      {"pt-br", {C::One, C::Other}},
      {"tr", {C::One, C::Other}},
      {"und", {C::Other}},
  };
  for (const auto& [code, categories] : table) {
    const auto rules = negotiation::plural_rules(code);
    // Stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(rules) << code;
    EXPECT_EQ(rules->categories(), categories) << code;
  }
  EXPECT_FALSE(negotiation::plural_rules("tlh"));
  EXPECT_FALSE(negotiation::plural_rules("not a tag!"));
  // Brazilian Portuguese: 0 and 1 are singular; European Portuguese only 1.
  EXPECT_EQ(negotiation::plural_rules("pt-br")->category(0), C::One);
  EXPECT_EQ(negotiation::plural_rules("pt")->category(0), C::Other);
  EXPECT_EQ(negotiation::plural_rules("pt-AO")->category(1), C::One);
  // French has Many for a million although categories() lists only One and Other, so a category
  // cannot be used directly as a form index.
  EXPECT_EQ(negotiation::plural_rules("fr")->category(1000000), C::Many);
  // The largest 64-bit count ends in 15, which is Many in Polish; a count narrowed or made signed
  // on the way could land elsewhere.
  EXPECT_EQ(negotiation::plural_rules("pl")->category(18446744073709551615ULL), C::Many);
}

// Each form names its index so that the chosen form is visible.
std::string forms_row(std::string_view code, std::size_t forms) {
  std::string row = "@plural\t{n} file|{n} files\t";
  // For cs with three forms the last column is "cs0 {n}|cs1 {n}|cs2 {n}".
  for (std::size_t i = 0; i < forms; ++i) row += (i ? "|" : "") + std::string(code) + std::to_string(i) + " {n}";
  return row + "\n";
}

TEST(CountedTexts, FormByLanguageAndCount) {
  const std::vector<std::string> codes = {"ar", "cs", "de", "fr", "pl", "vi", "es", "it", "pt-br"};
  // Records only refer to these texts, so the vector is filled completely before the first record
  // is made; growing it later could move the strings.
  std::vector<std::string> texts;
  for (const std::string& code : codes) texts.push_back(forms_row(code, negotiation::plural_rules(code)->categories().size()));
  std::vector<CatalogRecord> records;
  for (std::size_t i = 0; i < codes.size(); ++i) records.push_back({codes[i], "", texts[i]});
  std::vector<std::string_view> listed(codes.begin(), codes.end());
  auto created = I18n::make(records, listed,
                            SystemSources{{}, [] { return region::Region::from_tag("C"); }});
  const I18n& i18n = *created.i18n;
  ASSERT_TRUE(created.warnings.empty());

  struct Case {
    std::string code;
    std::uint64_t n;
    std::string form;  // the chosen form's index
  };
  // The digit after the code is the position in categories(). Czech 5 is Other, third in its list,
  // so cs2. Polish 22 is Few and gives pl1, but 21 is Many and gives pl2 although it ends in 1. A
  // million is Many in French, Spanish, Italian and Brazilian Portuguese, which have no such form,
  // so the last one is used: fr1.
  const std::vector<Case> cases = {
      {"ar", 0, "ar0"},  {"ar", 1, "ar1"},  {"ar", 2, "ar2"},   {"ar", 3, "ar3"},   {"ar", 11, "ar4"},
      {"ar", 100, "ar5"}, {"cs", 1, "cs0"}, {"cs", 2, "cs1"},   {"cs", 4, "cs1"},   {"cs", 5, "cs2"},
      {"cs", 0, "cs2"},  {"de", 1, "de0"},  {"de", 0, "de1"},   {"de", 1000, "de1"}, {"pl", 1, "pl0"},
      {"pl", 2, "pl1"},  {"pl", 21, "pl2"}, {"pl", 22, "pl1"},  {"pl", 24, "pl1"},  {"pl", 25, "pl2"},
      {"pl", 0, "pl2"},  {"vi", 1, "vi0"},  {"vi", 7, "vi0"},   {"fr", 1, "fr0"},   {"fr", 0, "fr0"},
      {"fr", 1000000, "fr1"}, {"es", 1000000, "es1"}, {"it", 1000000, "it1"}, {"pt-br", 1000000, "pt-br1"},
  };
  for (const Case& c : cases) {
    const Lang lang = i18n.from_code(c.code).value();
    const std::string count = std::to_string(c.n);
    // The forms hold no right-to-left text, so the count's isolate marks are removed.
    EXPECT_EQ(i18n.trn(lang, c.n, "{n} file", "{n} files"), c.form + " " + count) << c.code << " " << c.n;
  }
  // A text without a row shows in English, chosen by whether the count is exactly 1.
  EXPECT_EQ(i18n.trn(i18n.from_code("ar").value(), 1, "{n} day", "{n} days"), "1 day");
  EXPECT_EQ(i18n.trn(i18n.from_code("ar").value(), 0, "{n} day", "{n} days"), "0 days");
  EXPECT_EQ(i18n.trn(ENGLISH, 1, "{n} file", "{n} files"), "1 file");
  EXPECT_EQ(i18n.trn(ENGLISH, 2, "{n} file", "{n} files"), "2 files");
  // The brackets go around the finished text, count included.
  EXPECT_EQ(i18n.trn(PSEUDO, 2, "{n} file", "{n} files"), "\u27E6" "2 files\u27E7");
  // Without operands the category is "other".
  EXPECT_EQ(i18n.plural(i18n.from_code("cs").value(), std::nullopt, false, "2", "{n} file", "{n} files"), "cs2 2");
}

TEST(CountedTexts, ArabicCountStaysIsolatedInRightToLeftText) {
  const std::string text = "@plural\t{n} file|{n} files\t\u0635\u0641\u0631 {n}|\u0648\u0627\u062D\u062F {n}|"
                           "\u0627\u062B\u0646\u0627\u0646 {n}|\u0642\u0644\u064A\u0644 {n}|\u0643\u062B\u064A\u0631 {n}|"
                           "\u0622\u062E\u0631 {n}\n";
  const std::vector<CatalogRecord> records = {{"ar", "", text}};
  const std::vector<std::string_view> listed = {"ar"};
  auto created = I18n::make(records, listed, SystemSources{{}, [] { return region::Region::from_tag("C"); }});
  // Three is Few, the fourth of the six Arabic forms. U+2066 and U+2069 around the digit keep its
  // direction apart from the surrounding text; the earlier test, whose Arabic forms hold Latin
  // letters, expects no such marks.
  EXPECT_EQ(created.i18n->trn(Lang{2}, 3, "{n} file", "{n} files"),
            "\u0642\u0644\u064A\u0644 \u20663\u2069");
}

}  // namespace
}  // namespace vetra_i18n
