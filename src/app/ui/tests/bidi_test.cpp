#include "ui/bidi.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wrenharbor::bidi {
namespace {

// The code points of a UTF-8 text, to compare display forms exactly.
std::u32string points(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += c;
    i += static_cast<std::size_t>(n);
  }
  return out;
}

TEST(Bidi, ArabicIsJoinedAndReversedWhileLatinNamesAndNumbersKeepTheirOrder) {
  // "مرحبا Box 123" in a right-to-left paragraph: the Latin name with its number is one run at
  // the left; the Arabic word is reversed and joined (initial, final, initial, medial, final).
  EXPECT_EQ(points(visual("مرحبا Box 123", true)),
            U"Box 123 \uFE8E\uFE92\uFEA3\uFEAE\uFEE3");
  // Lam and alef join into one ligature.
  EXPECT_EQ(points(visual("لا", true)), U"\uFEFB");
  // An isolated path keeps its order, "~/" included, and the isolate marks are gone.
  EXPECT_EQ(points(visual("إلى \u2068~/Work/2026\u2069", true)), U"~/Work/2026 \uFEF0\uFEDF\uFE87");
  // So does a longer one with spaces, between Arabic words on both sides.
  const std::string path = visual("تم تنزيل 12 ملفًا إلى \u2068~/Wrenharbor/Work Drive/Projects/2026\u2069 من حساب العمل", true);
  EXPECT_NE(path.find(" ~/Wrenharbor/Work Drive/Projects/2026 "), std::string::npos) << path;
  // A vowel mark comes just before its letter, where the toolkit draws it over that letter; two
  // marks of one letter stay together ("مُدّة": damma on meem, shadda on dal).
  EXPECT_EQ(points(visual("مُ", true)), U"\u064F\uFEE1");
  EXPECT_EQ(points(visual("حُذف", true)), U"\uFED1\uFEAC\u064F\uFEA3");
  EXPECT_EQ(points(visual("مُدّة", true)), U"\uFE93\u0651\uFEAA\u064F\uFEE3");
  // A number inside Arabic text stays left to right.
  const std::u32string with_number = points(visual("تم 12 ملفًا", true));
  EXPECT_NE(with_number.find(U"12"), std::u32string::npos);
}

TEST(Bidi, TextWithoutRightToLeftLettersOnlyLosesItsMarks) {
  EXPECT_EQ(visual("Photos", true), "Photos");
  EXPECT_EQ(visual("\u2068~/Wrenharbor/Box\u2069 is ready", true), "~/Wrenharbor/Box is ready");
  EXPECT_EQ(visual("Größe: \u20681,5 GB\u2069", false), "Größe: 1,5 GB");
  EXPECT_EQ(visual("", true), "");
}

TEST(Bidi, AnArabicNameInALeftToRightParagraphFollowsItsFirstLetter) {
  EXPECT_EQ(points(visual("صور", false)), points(visual("صور", true)));
  EXPECT_EQ(points(visual("Box صور", false)).substr(0, 4), U"Box ");
}

}  // namespace
}  // namespace wrenharbor::bidi
