/*
 * Cuts and wraps sample texts in several scripts, then measures the results again with text_size.
 * Both tests create the headless kit first, because fonts and the layout cache belong to the
 * current ImGui context. Widths are checked as upper limits, so the break points may move with the
 * font as long as the lines still fit.
 */
#include "ui/text.hpp"

#include <gtest/gtest.h>

#include "page/headless.hpp"

namespace wrenharbor::ui {
namespace {

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one, such
    // as the continuation byte 0x80.
    const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence that runs past the end fails here, for example a lone 0xD0 as the last byte,
    // which asks for two.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(Text, ACutLineEndsWithAnEllipsisAfterWholeCharactersAndFits) {
  testing::Headless kit;
  const theme::Font font{theme::Family::Proportional, 12};
  const std::string texts[] = {
      "/home/user/Wrenharbor/Work Drive/Projects/2026/Quarterly reports/Final.pdf",
      "Завантаження файлів до папки «Документи» на цьому комп’ютері",
      "Tải xuống các tệp vào thư mục Tài liệu trên máy tính này",
      "تم تنزيل الملفات إلى مجلد المستندات على هذا الحاسوب",
      "Zdjęcia z wakacji ✈ 2026 – plaża, góry i miasto",
      "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
      "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
  };
  for (const std::string& text : texts) {
    for (float width : {40.0f, 90.0f, 150.0f}) {
      SCOPED_TRACE(text + " at " + std::to_string(width));
      bool cut = false;
      const std::string shown = cut_to_width(font, text, width, &cut);
      EXPECT_TRUE(cut);
      EXPECT_TRUE(valid_utf8(shown));
      EXPECT_TRUE(shown.ends_with("\u2026"));
      EXPECT_LE(text_size(font, shown).x, width);
      // The ellipsis takes three bytes in UTF-8 (E2 80 A6), so dropping three leaves the part kept
      // from the text.
      const std::string kept = shown.substr(0, shown.size() - 3);
      // This still holds when spaces before the ellipsis were dropped, since a shorter prefix is a
      // prefix too. Below, 0xCC is the first byte of the accent U+0301.
      EXPECT_TRUE(text.starts_with(kept));
      // A combining accent is never left without its letter, nor the letter without its accent.
      EXPECT_FALSE(kept.ends_with("e") && text[kept.size()] == '\xCC');
    }
  }
  // Starts as true so that the check below proves the call wrote false.
  bool cut = true;
  EXPECT_EQ(cut_to_width(font, "Photos", 200, &cut), "Photos");
  EXPECT_FALSE(cut);
}

TEST(Text, WrappedLinesFitBreakAtSpacesAndKeepEveryWord) {
  testing::Headless kit;
  const theme::Font font{theme::Family::Proportional, 13};
  const std::string text = "Each account keeps one folder in sync with its cloud storage.\nA second paragraph.";
  const auto lines = wrap(font, text, 120);
  // The line feed alone gives two lines, so a third shows that the width broke one as well.
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (const auto& l : lines) {
    EXPECT_LE(text_size(font, l).x, 120) << l;
    if (!joined.empty()) joined += ' ';
    joined += l;
  }
  // Joining with single spaces turns the line feed into a space and would show a lost or doubled
  // word.
  EXPECT_EQ(joined, "Each account keeps one folder in sync with its cloud storage. A second paragraph.");
  // A word longer than the line is broken by whole characters.
  const auto long_word = wrap(font, "Überschallgeschwindigkeitsüberschreitung", 60);
  ASSERT_GT(long_word.size(), 1u);
  for (const auto& l : long_word) EXPECT_TRUE(valid_utf8(l));
}

}  // namespace
}  // namespace wrenharbor::ui
