/*
 * Checks the path from a language tag to a catalog, and the helpers beside it: script and
 * direction of a tag, line marking, and the user's preferences read from the environment. A tag is
 * expanded into candidate codes, the closest first, and the first one that is on offer is chosen.
 */
#include <gtest/gtest.h>

#include <map>

#include "vetra_i18n/i18n.hpp"
#include "vetra_i18n/scripts.hpp"

namespace vetra_i18n {
namespace {

using Strings = std::vector<std::string>;

TEST(Negotiation, CandidatesAndTheCatalogChosen) {
  std::vector<CatalogRecord> records;
  std::vector<std::string_view> codes = {"ar", "cs", "da", "de", "es", "fi", "fr", "it",
                                         "nb", "nl", "pl", "pt-br", "sv", "tr", "uk", "vi"};
  // Empty catalogs are enough, because matching looks at the codes alone.
  for (std::string_view code : codes) records.push_back({code, "", ""});
  auto created = I18n::make(records, codes);
  const I18n& i18n = *created.i18n;
  struct Case {
    std::string tag;
    Strings candidates;
    std::string chosen;  // a code, or "" for no match
  };
  // Candidates follow the script as well as the language. zh-TW implies zh-hant, and sr-ME implies
  // Latin script, so its list stops at sr-latn and does not go on to plain sr, which is Cyrillic.
  // Replaced codes bring their newer form along, as iw does with he. pt-PT ends with pt-br, so a
  // sibling serves when pt is not on offer.
  const std::vector<Case> table = {
      {"en-US", {"en-us", "en"}, "en"},
      {"en_GB.UTF-8", {"en-gb", "en"}, "en"},
      {"pt-PT", {"pt-pt", "pt", "pt-br"}, "pt-br"},
      {"pt_BR", {"pt-br", "pt"}, "pt-br"},
      {"zh-TW", {"zh-tw", "zh-hant", "zh"}, ""},
      {"zh-CN", {"zh-cn", "zh-hans", "zh"}, ""},
      {"zh-Hant-HK", {"zh-hant-hk", "zh-hant"}, ""},
      {"zh", {"zh-hans", "zh"}, ""},
      {"sr_RS@latin", {"sr-latn-rs", "sr-latn"}, ""},
      {"sr-RS", {"sr-rs", "sr"}, ""},
      {"sr-Cyrl-RS", {"sr-cyrl-rs", "sr-cyrl", "sr"}, ""},
      {"sr-ME", {"sr-me", "sr-latn-me", "sr-latn"}, ""},
      {"az-IR", {"az-ir", "az-arab-ir", "az-arab"}, ""},
      {"iw-IL", {"iw-il", "iw", "he-il", "he"}, ""},
      {"in", {"in", "id"}, ""},
      {"de-CH", {"de-ch", "de"}, "de"},
      {"de_DE.UTF-8", {"de-de", "de"}, "de"},
      {"es-419", {"es-419", "es"}, "es"},
      {"  fr-CA \t", {"fr-ca", "fr"}, "fr"},
      {"C", {"c"}, "en"},
      {"POSIX", {"posix"}, "en"},
      {"C.UTF-8", {"c"}, "en"},
      {"", {}, ""},
      {"pseudo", {"pseudo"}, ""},
      {"zh-Latn", {"zh-hans", "zh-latn"}, ""},
      {"no_NO", {"no-no", "no"}, ""},
      {"uk_UA.UTF-8@euro", {"uk-ua", "uk"}, "uk"},
  };
  for (const Case& c : table) {
    EXPECT_EQ(negotiation::candidates(c.tag), c.candidates) << c.tag;
    const auto lang = i18n.match_tag(c.tag);
    // No match is turned into empty text, which keeps it apart from a real choice of English: C
    // gives en, zh-TW gives nothing.
    EXPECT_EQ(lang ? i18n.code(*lang) : std::string(), c.chosen) << c.tag;
  }
  // Three characters and 126 more make 129, one over the longest accepted tag; the same text cut
  // to 128 still gives candidates.
  const std::string long_tag = "de-" + std::string(126, 'x');
  EXPECT_EQ(long_tag.size(), 129u);
  EXPECT_TRUE(negotiation::candidates(long_tag).empty());
  EXPECT_FALSE(negotiation::candidates(long_tag.substr(0, 128)).empty());
}

TEST(Scripts, DirectionAndScriptsOfTags) {
  for (const char* tag : {"", "pseudo", "en", "ja", "ur-Latn", "de", "sr-ME"})
    EXPECT_FALSE(scripts::direction(tag)) << tag;
  // These run from right to left. A script or region in the tag can decide against the language:
  // ur is in this list but ur-Latn in the one above, and az-IR is here through its region alone.
  for (const char* tag : {"ar", "fa", "he", "yi", "dv", "ur", "ckb", "syr", "az-Arab", "ku-IQ", "az-IR", "ar_EG.UTF-8"})
    EXPECT_TRUE(scripts::direction(tag)) << tag;
  using S = scripts::Script;
  // The scripts are compared as vectors, so their order counts too.
  const std::map<std::string, std::vector<S>> table = {
      {"ja", {S::Hani, S::Hira, S::Kana}}, {"zh-TW", {S::Hani}}, {"sr-ME", {S::Latn}}, {"uz", {S::Latn}},
      {"uz-AF", {S::Arab}}, {"x-anything", {S::Latn}}, {"ko", {S::Hang, S::Hani}}, {"sr", {S::Cyrl}},
      {"sr_RS@latin", {S::Latn}}, {"ja-Kana", {S::Hani, S::Hira, S::Kana}} /* kana alone is no known script subtag */,
  };
  for (const auto& [tag, expected] : table) {
    EXPECT_EQ(scripts::scripts(tag), expected) << tag;
  }
  // Spaces, the charset and upper case are all removed by parsing.
  const auto parsed = scripts::Subtags::parse(" sr_Latn_RS.UTF-8 ");
  EXPECT_EQ(parsed.language, "sr");
  EXPECT_EQ(parsed.script, "latn");
  EXPECT_EQ(parsed.region, "rs");
  EXPECT_EQ(scripts::region_script("zh", "419"), std::nullopt);
}

TEST(Negotiation, MarkedBracketsEveryLine) {
  EXPECT_EQ(negotiation::marked("a\nb"), "\u27E6a\u27E7\n\u27E6b\u27E7");
  EXPECT_EQ(negotiation::marked(""), "\u27E6\u27E7");
}

TEST(Negotiation, PreferredLanguagesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    Strings expected;
  };
  // The variables are joined, not ranked so that one hides the rest: the entries of LANGUAGE,
  // split at colons with the gap in "::" skipped, then LC_ALL, LC_MESSAGES and LANG. A value keeps
  // its charset and modifier here; cutting them off is left to the matching.
  const std::vector<Case> table = {
      {{{"LANGUAGE", "de_DE:fr::en"}, {"LC_ALL", ""}, {"LC_MESSAGES", "sv_SE.UTF-8"}, {"LANG", "C.UTF-8"}},
       {"de_DE", "fr", "en", "sv_SE.UTF-8", "C.UTF-8"}},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr_RS.UTF-8@latin"}},
      {{{"LC_ALL", "POSIX"}, {"LANG", "pt_BR.UTF-8"}}, {"POSIX", "pt_BR.UTF-8"}},
      {{}, {}},
  };
  for (const Case& c : table) {
    const Getenv env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(negotiation::preferred_languages(env), c.expected);
  }
}

}  // namespace
}  // namespace vetra_i18n
