/*
 * Checks how a locale identifier becomes number and date tags, separators and measurement habits,
 * and how numbers are then written with them. Most tests build a Region with from_tag, sometimes
 * overwrite its decimal or grouping, and hand it to a Format, whose second argument asks for Latin
 * digits. The expected text shows which setting won. System settings come in through a lookup
 * function that stands in for the environment, so a test decides which variables are set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vetra_i18n/format.hpp"
#include "vetra_i18n/region.hpp"

namespace vetra_i18n {
namespace {

using region::Region;

// The text has to be one that parse accepts: for anything else value() throws and the calling test
// fails.
std::string write(const format::Format& f, std::string_view decimal) {
  return f.write(format::Decimal::parse(decimal).value());
}


TEST(Region, FromIdentifiers) {
  struct Case {
    std::string identifier;
    std::string number_tag;
    std::string date_tag;
  };
  // The date tag can carry more than the number tag: the calendar goes into it alone, while the
  // numbering system goes into both. An rg override replaces the country, so de_CH with rg=atzzzz
  // becomes de-AT. Bare en gains the region US, but bare fr stays as it is, and an identifier with
  // no language in it, such as 1234, ends at en-US.
  const std::vector<Case> table = {
      {"en_US", "en-US", "en-US"},
      {"de_CH@rg=atzzzz", "de-AT", "de-AT"},
      {"en", "en-US", "en-US"},
      {"fr", "fr", "fr"},
      {"sr_RS@latin", "sr-Latn-RS", "sr-Latn-RS"},
      {"ar_EG@numbers=latn;calendar=islamic", "ar-EG-u-nu-latn", "ar-EG-u-nu-latn-ca-islamic"},
      {"de-DE-u-nu-latn-ca-gregory", "de-DE-u-nu-latn", "de-DE-u-nu-latn-ca-gregory"},
      {"de_DE@numbers=latn;calendar=gregory", "de-DE-u-nu-latn", "de-DE-u-nu-latn-ca-gregory"},
      {"de_DE.UTF-8", "de-DE", "de-DE"},
      {"ja_JP@calendar=japanese", "ja-JP", "ja-JP-u-ca-japanese"},
      {"zh_Hant_TW", "zh-Hant-TW", "zh-Hant-TW"},
      {"es_419", "es-419", "es-419"},
      {"1234", "en-US", "en-US"},
      {"", "en-US", "en-US"},
      {"C.UTF-8", "en-US", "en-US"},
  };
  for (const Case& c : table) {
    const Region region = Region::from_tag(c.identifier);
    EXPECT_EQ(region.number_tag, c.number_tag) << c.identifier;
    EXPECT_EQ(region.date_tag, c.date_tag) << c.identifier;
  }
  const Region us = Region::from_tag("en_US");
  EXPECT_TRUE(us.non_metric);
  EXPECT_TRUE(us.letter_paper);
  EXPECT_FALSE(Region::from_tag("de_DE").non_metric);
  // The ms keyword outranks the country, as hc does for the hour cycle below.
  EXPECT_FALSE(Region::from_tag("en_US@ms=metric").non_metric);
  EXPECT_EQ(Region::from_tag("de_DE@hc=h12").hour_cycle, region::HourCycle::H12);
  // C.UTF-8 has the same en-US tags as en_US in the table above, yet none of the American habits:
  // no grouping, metric units, no letter paper. These fields therefore cannot be worked out from
  // the tags alone.
  for (const char* c_locale : {"C", "C.UTF-8", "POSIX"}) {
    const Region c = Region::from_tag(c_locale);
    EXPECT_EQ(c.decimal, ".");
    EXPECT_EQ(c.grouping.kind, region::Grouping::Kind::None);
    EXPECT_FALSE(c.non_metric);
    EXPECT_FALSE(c.letter_paper);
  }
}

TEST(Region, SystemLocaleSeparatorsOverrideTheTag) {
  region::SystemLocale locale{"de_DE.UTF-8", ",", ".", std::nullopt};
  Region region = region::from_system(locale);
  EXPECT_EQ(region.number_tag, "de-DE");
  EXPECT_EQ(region.decimal, ",");
  EXPECT_EQ(region.grouping.character, ".");
  // Only this field changes between the two calls, so the switch from "." to no grouping comes
  // from the system's value and not from the German tag.
  locale.grouping = "";
  EXPECT_EQ(region::from_system(locale).grouping.kind, region::Grouping::Kind::None);
  // The C locale is always installed: "." and no grouping separator.
  const Getenv env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "LC_NUMERIC") return "C.UTF-8";
    return std::nullopt;
  };
  const region::SystemLocale system = region::system_locale(env);
  EXPECT_EQ(system.identifier, "C.UTF-8");
  EXPECT_EQ(system.decimal, ".");
  EXPECT_EQ(system.grouping, "");
  EXPECT_EQ(system.hour_cycle, region::HourCycle::H24);
  EXPECT_EQ(region::from_system(system).number_tag, "en-US");
  // The tag alone would group the digits as 1,234,567; they stay together because the system's
  // separators outrank it.
  EXPECT_EQ(write(format::Format(region::from_system(system), false), "1234567"), "1234567");
  // A locale that is not installed keeps what its identifier says.
  const region::SystemLocale missing =
      region::system_locale([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "LANG") return "xx_YY.UTF-8";
        return std::nullopt;
      });
  EXPECT_EQ(missing.identifier, "xx_YY.UTF-8");
  EXPECT_FALSE(missing.decimal);
}

TEST(Format, RegionsSeparatorsAndConflicts) {
  const format::Format c(Region::from_tag("C"), false);
  EXPECT_EQ(write(c, "1234567"), "1234567");
  // The second argument is the exact number of fraction digits: 1.5 with 5 is padded to 1.50000,
  // and 2.0 with 0 loses the decimal sign too.
  EXPECT_EQ(c.number(1234567.5, 1), "1234567.5");
  EXPECT_EQ(c.number(1.0, 1), "1.0");
  EXPECT_EQ(c.number(1.5, 5), "1.50000");
  EXPECT_EQ(c.number(2.0, 0), "2");
  EXPECT_EQ(c.decimal_char(), ".");
  EXPECT_FALSE(c.grouping_char());

  const format::Format us(Region::from_tag("en_US"), false);
  EXPECT_EQ(write(us, "1234567"), "1,234,567");
  EXPECT_EQ(us.grouping_char(), ",");

  // The new decimal sign equals the American grouping comma. As the grouping was not set by hand,
  // it gives way and becomes ".", so the number reads 1.234.567,5.
  Region comma = Region::from_tag("en_US");
  comma.decimal = ",";
  EXPECT_EQ(format::Format(comma, false).number(1234567.5, 1), "1.234.567,5");
  // Here the grouping is set by hand to the same comma as the decimal sign. It is then dropped and
  // not swapped, since 1,234,567,5 could not be read back.
  comma.grouping = region::Grouping{region::Grouping::Kind::Character, ","};
  EXPECT_EQ(format::Format(comma, false).number(1234567.5, 1), "1234567,5");

  Region german = Region::from_tag("de_DE");
  EXPECT_EQ(format::Format(german, false).number(1234567.5, 1), "1.234.567,5");
  // The mirror case: the German grouping "." yields to the new decimal sign and turns into a
  // comma.
  german.decimal = ".";
  EXPECT_EQ(format::Format(german, false).number(1234567.5, 1), "1,234,567.5");
  Region none = Region::from_tag("en_US");
  none.grouping = region::Grouping{region::Grouping::Kind::None, {}};
  EXPECT_EQ(write(format::Format(none, false), "1234567"), "1234567");
}

// The region's decimal and grouping overrides reach Latin digits only. One region is written
// twice: with native digits the thousands separator appears although grouping is None, and with
// Latin digits the same number comes out as 1234567.
TEST(Format, NativeDigitsKeepTheLocaleSeparators) {
  Region arabic = Region::from_tag("ar_EG");
  arabic.decimal = ".";
  arabic.grouping = region::Grouping{region::Grouping::Kind::None, {}};
  const format::Format native(arabic, false);
  EXPECT_FALSE(native.latin_digits());
  const std::string text = write(native, "1234567");
  EXPECT_NE(text.find("\u0661"), std::string::npos) << text;  // Arabic-Indic one
  EXPECT_NE(text.find("\u066C"), std::string::npos) << text;  // Arabic thousands separator kept
  // The suffix includes invisible direction marks, U+061C here and U+200E on both sides of the
  // Latin form, so comparing it with a bare percent sign fails.
  EXPECT_EQ(native.percent_suffix(), "\u066A\u061C");
  EXPECT_TRUE(native.dot_decimal());
  const format::Format latin(arabic, true);
  EXPECT_TRUE(latin.latin_digits());
  EXPECT_EQ(write(latin, "1234567"), "1234567");
  EXPECT_EQ(latin.percent_suffix(), "\u200E%\u200E");
}

TEST(Format, SignFirstAndSpecialValues) {
  const format::Format c(Region::from_tag("C"), false);
  EXPECT_EQ(c.number(0.04, 1), "0.0");
  // The sign is decided after rounding: -0.04 to one place is zero, and zero gets no minus.
  EXPECT_EQ(c.number(-0.04, 1), "0.0");
  EXPECT_EQ(c.number(std::nan(""), 1), "NaN");
  EXPECT_EQ(c.number(std::numeric_limits<double>::infinity(), 1), "\u221E");
  EXPECT_EQ(c.number(-std::numeric_limits<double>::infinity(), 1), "-\u221E");
  // 0.25 is exact in binary, so this is a true tie, as is 2.5 below; rounding halves up would give
  // 0.3 and 3.
  EXPECT_EQ(c.number(0.25, 1), "0.2") << "ties go to the even digit";
  EXPECT_EQ(c.number(-5, 0), "-5");
  // Hebrew puts the minus sign after a mark; the sign still comes first.
  const format::Format he(Region::from_tag("he_IL"), false);
  // The sign, with its mark, is kept apart from the digits, and write joins the two in that order.
  const format::Written parts = he.parts_with(format::Decimal{"-5"}, std::nullopt, std::nullopt);
  EXPECT_EQ(parts.sign, "\u200E-");
  EXPECT_EQ(parts.text, "5");
  EXPECT_EQ(he.write(format::Decimal{"-5"}), "\u200E-5");
  EXPECT_EQ(format::to_decimal(2.5, 0)->text, "2");
  // Unlike number, which writes NaN as text, to_decimal gives no value for it, so a caller must
  // test the result before use.
  EXPECT_FALSE(format::to_decimal(std::nan(""), 2));
  EXPECT_FALSE(format::Decimal::parse("1."));
  EXPECT_FALSE(format::Decimal::parse("x1"));
}

TEST(Format, PercentAffixesTakeTheLongestTag) {
  // de-CH and de-DE get different suffixes, so a lookup by language alone would not do. The space
  // before the German sign is a no-break space, U+00A0, and the tag's case does not matter, as TR
  // shows.
  EXPECT_EQ(format::percent_affixes(true, "de-CH"), (std::pair<std::string, std::string>{"", "%"}));
  EXPECT_EQ(format::percent_affixes(true, "de-DE"), (std::pair<std::string, std::string>{"", "\u00A0%"}));
  EXPECT_EQ(format::percent_affixes(true, "TR"), (std::pair<std::string, std::string>{"%", ""}));
  EXPECT_EQ(format::percent_affixes(true, "ja-JP"), (std::pair<std::string, std::string>{"", "%"}));
  const format::Format a(Region::from_tag("en"), false), b(Region::from_tag("en"), false);
  // Two formats made from equal regions still differ in generation, so it tells one built object
  // from another and says nothing about equal settings.
  EXPECT_NE(a.generation(), b.generation());
}

}  // namespace
}  // namespace vetra_i18n
