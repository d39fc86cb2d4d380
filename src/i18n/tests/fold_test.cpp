/*
 * Checks the folding that lets differently written texts compare as equal. key() must agree for
 * texts that differ only in case, accents, digit style or invisible characters. fold() must also
 * return offsets that lead from the folded text back to the source.
 */
#include <gtest/gtest.h>

#include "vetra_i18n/fold.hpp"

namespace vetra_i18n::fold {
namespace {

TEST(Folding, EquivalentTextsShareAKey) {
  const Folder en("en");
  const Folder tr("tr");
  // Within a group every spelling must give one key. Escapes spell out characters that look alike
  // or cannot be seen, such as joiners and soft hyphens.
  const std::vector<std::vector<std::string>> groups = {
      {"\u00C4rger", "\u00E4rger", "Arger", "A\u0308rger"},
      {"Stra\u00DFe", "STRASSE", "STRA\u1E9EE"},
      {"\u0152uvre", "oeuvre"},
      {"\u0141\u00F3d\u017A", "lodz"},
      {"\u0130stanbul", "istanbul", "Istanbul"},
      {"\u0661\u0662\u0663", "\uFF11\uFF12\uFF13", "123", "\u06F1\u06F2\u06F3"},
      {"ab\u200Dcd", "ab\u00ADcd", "ab\u2068cd\u2069", "abcd"},
      {"\u0643\u062A\u0640\u0627\u0628", "\u0643\u062A\u0627\u0628"},
      {"\u03A3", "\u03C3", "\u03C2"},
      {"\uFB01", "fi"},
      {"\u00C6ther", "aether"},
      {"\u0645\u062F\u0631\u0633\u0629", "\u0645\u062F\u0631\u0633\u0647"},
      {"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", "\u05E9\u05DC\u05D5\u05DD"},
  };
  for (const auto& group : groups) {
    for (const std::string& text : group) {
      EXPECT_EQ(en.key(text), en.key(group.front())) << text;
      // The Turkish folder must give the same key as the English one, even for dotted and dotless
      // I.
      EXPECT_EQ(tr.key(text), en.key(text)) << text;
    }
  }
  // Guards against folding so much that different texts meet.
  EXPECT_NE(en.key("Arger"), en.key("Anger"));
  EXPECT_NE(en.key("1"), en.key("2"));
  EXPECT_TRUE(tr.turkic());
  EXPECT_FALSE(en.turkic());
  EXPECT_TRUE(Folder("ar").rtl_script());
}

// Each pair holds a byte offset in the folded text and the matching one in the source, taken at
// cluster borders. The last pair marks both ends.
TEST(Folding, OffsetsMapClustersBack) {
  const Folder en("en");
  const Folded empty = en.fold("");
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.offsets, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
  const Folded accent = en.fold("e\u0301");
  EXPECT_EQ(accent.text, "e");
  // The letter and its two-byte accent form one cluster, so folded byte 1 maps to source byte 3,
  // with no pair in between.
  EXPECT_EQ(accent.offsets, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 3}}));
  const Folded mixed = en.fold("\u00DFa");
  EXPECT_EQ(mixed.text, "ssa");
  // The two-byte sharp s becomes "ss", and there is no pair at 1 because that would point inside a
  // single source letter.
  EXPECT_EQ(mixed.offsets, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {2, 2}, {3, 3}}));
  // A Hangul syllable written as jamo is one cluster.
  const Folded hangul = en.fold("\u1100\u1161\u11A8");
  // Two pairs are just the start and end of one cluster.
  EXPECT_EQ(hangul.offsets.size(), 2u);
}

}  // namespace
}  // namespace vetra_i18n::fold
