/*
 * Writes numbers in a region's style with ICU and works out the separators, digit style and
 * percent affixes that belong to it. The Format constructor formats a sample number, compares its
 * separators with the region's settings and stores overrides where they differ. Later, number
 * turns a double into an exact decimal text, and write passes that with the overrides to
 * parts_with, which rebuilds ICU's output piece by piece. The constructor's steps depend on each
 * other: the formatter comes before the sample, and the overrides before the final probe of the
 * written separators.
 */
#include "vetra_i18n/format.hpp"

#include <unicode/formattedvalue.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unum.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <vector>

#include "utf8.hpp"

namespace vetra_i18n::words {
// The atomic counter gives threads different numbers, starting at 1, so 0 does not come up unless
// the counter wraps.
std::uint64_t next_generation() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}
}  // namespace vetra_i18n::words

namespace vetra_i18n::format {

namespace nf = icu::number;

struct Format::Formatter {
  explicit Formatter(const icu::Locale& locale) : base(nf::NumberFormatter::withLocale(locale)) {
    for (std::size_t d = 0; d < fixed.size(); ++d) {
      const auto digits = static_cast<int32_t>(d);
      // Equal minimum and maximum keep trailing zeros: with two digits, 1.5 is written with "50"
      // after the decimal separator.
      fixed[d] = base.precision(nf::Precision::minMaxFraction(digits, digits));
    }
  }
  // A formatter with exactly that many fraction digits; the common ones are made once.
  nf::LocalizedNumberFormatter with_fraction(std::size_t digits) const {
    if (digits < fixed.size()) return fixed[digits];
    // ICU accepts at most 999 fraction digits, so longer requests are cut to that.
    const auto count = static_cast<int32_t>(std::min<std::size_t>(digits, 999));
    return base.precision(nf::Precision::minMaxFraction(count, count));
  }
  nf::LocalizedNumberFormatter base;
  std::array<nf::LocalizedNumberFormatter, 4> fixed;
};

// Accepts an optional minus, digits, and a point that must have digits on both sides: "-12.50" and
// "007" pass, while "+1", ".5", "1." and "1e3" do not. The text is kept as written, so its
// trailing zeros later set the number of decimals shown.
std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with('-')) rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  if (whole.empty() || !utf8::all_digit(whole) || !utf8::all_digit(fraction)) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  return Decimal{std::string(text)};
}

std::optional<Decimal> to_decimal(double value, std::uint32_t decimals) {
  if (!std::isfinite(value)) return std::nullopt;
  // The largest double has 309 digits before the point, so 330 leaves room for these, the sign and
  // the point, with the decimals added on top.
  std::string buffer(330 + static_cast<std::size_t>(decimals), '\0');
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                    static_cast<int>(decimals));
  if (result.ec != std::errc()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  // A value that rounds to zero loses its minus: -0.004 with two decimals gives "-0.00" and then
  // "0.00".
  if (buffer.starts_with('-') && buffer.find_first_not_of("-0.") == std::string::npos) buffer.erase(0, 1);
  return Decimal{std::move(buffer)};
}

namespace {

std::size_t fraction_digits(const Decimal& value) {
  const std::size_t point = value.text.find('.');
  // For "12.50" this is 5 - 2 - 1 = 2.
  return point == std::string::npos ? 0 : value.text.size() - point - 1;
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string plain(const Decimal& value) { return value.text; }

// What remains after direction marks, letters, white space and numbers is punctuation and symbols.
// Spaces used for grouping, including U+00A0 and U+202F, are therefore not reported.
bool is_written_separator(char32_t c) {
  if (c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
    return false;
  const auto uc = static_cast<UChar32>(c);
  if (u_isalpha(uc) || u_isUWhiteSpace(uc)) return false;
  const int8_t type = u_charType(uc);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return false;
  if (type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER) return false;
  return true;
}

// The views point to string literals, which outlive the table.
struct Affix {
  std::string_view tag;
  bool latin;
  std::string_view prefix;
  std::string_view suffix;
};

std::vector<Affix> build_affixes() {
  std::vector<Affix> rows;
  auto add = [&](bool latin, std::string_view prefix, std::string_view suffix,
                 std::initializer_list<std::string_view> tags) {
    for (std::string_view tag : tags) rows.push_back({tag, latin, prefix, suffix});
  };
  add(true, "", "\u200E%\u200E", {"ar"});
  add(false, "", "\u066A\u061C",
      {"ar-BH", "ar-DJ", "ar-EG", "ar-ER", "ar-IL", "ar-IQ", "ar-JO", "ar-KM", "ar-KW", "ar-LB", "ar-MR", "ar-OM",
       "ar-PS", "ar-QA", "ar-SA", "ar-SD", "ar-SO", "ar-SS", "ar-SY", "ar-TD", "ar-YE", "sd", "sdh"});
  add(true, "", "\u066A", {"ar-SA", "ar-SO", "bgn"});
  add(false, "", "\u066A", {"az-Arab", "bgn", "fa", "ks", "lrc", "mzn", "pa-Arab", "ps", "uz-Arab"});
  add(true, "", "\u00A0%",
      {"bas", "be", "br", "bua", "ca", "ce", "cs", "cv", "da", "de", "dsb", "dua", "dz", "en-AT", "en-DE",
       "en-DK", "en-FI", "en-NO", "en-SE", "es", "fi", "fo", "fr", "gl", "gsw", "hr", "hsb", "ht", "kl", "ksh",
       "lb", "lt", "mk", "nb", "nds", "nn", "no", "qu", "rn", "ro", "ru", "se", "sk", "sl", "smn", "sv", "tk",
       "tt", "zgh"});
  add(false, "", "\u00A0%", {"dz"});
  add(false, "", "\u00A0\u066A", {"ckb"});
  // These rows repeat the default so that the tags do not inherit from their parent: without
  // "de-CH" the lookup would go on to "de" and add a no-break space.
  add(true, "", "%",
      {"de-CH", "de-LI", "es-419", "es-AR", "es-BO", "es-BR", "es-BZ", "es-CL", "es-CO", "es-CR", "es-CU",
       "es-DO", "es-EC", "es-GT", "es-HN", "es-MX", "es-NI", "es-PA", "es-PE", "es-PR", "es-PY", "es-SV",
       "es-US", "es-UY", "es-VE", "fr-CH", "ku-Arab"});
  add(true, "%\u00A0", "", {"blo", "eu"});
  add(true, "%", "", {"ku", "tr"});
  add(true, "", "\u202F%", {"oc"});
  std::sort(rows.begin(), rows.end(), [](const Affix& a, const Affix& b) { return a.tag < b.tag; });
  return rows;
}

}  // namespace

// Looks for the full tag and then drops subtags from the right until a row with the same digit
// style fits. With Latin digits "es-MX" has its own row, "es-ES" falls back to "es", and "ar-EG"
// falls back to "ar". A tag with no fitting row gets a plain "%" after the number.
std::pair<std::string, std::string> percent_affixes(bool latin_digits, std::string_view tag) {
  static const std::vector<Affix> rows = build_affixes();
  for (;;) {
    for (const Affix& row : rows)
      if (row.latin == latin_digits && utf8::iequals(row.tag, tag))
        return {std::string(row.prefix), std::string(row.suffix)};
    const std::size_t dash = tag.rfind('-');
    if (dash == std::string_view::npos) return {"", "%"};
    tag = tag.substr(0, dash);
  }
}

// Splits ICU's output into sign and text, replacing the separators on the way when overrides are
// given. On failure the decimal's own text is used with its minus still in it and sign left empty,
// so sign followed by text stays correct.
Written Format::parts_with(const Decimal& value, const std::optional<std::string>& grouping,
                           const std::optional<std::string>& decimal) const {
  Written written;
  if (!formatter_) {
    written.text = plain(value);
    return written;
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::size_t digits = fraction_digits(value);
  const icu::StringPiece decimal_text(value.text.data(), static_cast<int32_t>(value.text.size()));
  // The precision equals the number of decimals in the value, so up to 999 of them nothing is
  // rounded here.
  const nf::FormattedNumber formatted = digits < formatter_->fixed.size()
                                            ? formatter_->fixed[digits].formatDecimal(decimal_text, status)
                                            : formatter_->with_fraction(digits).formatDecimal(decimal_text, status);
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) {
    written.text = plain(value);
    return written;
  }
  enum class Kind : std::uint8_t { Plain, Sign, Integer, Group, Decimal };
  // One entry per UTF-16 unit, because ICU reports field positions in those units. Digits after
  // the decimal separator have no kind of their own and stay Plain: "-1,234.5" becomes Sign,
  // Integer, Group, three Integer, Decimal, Plain.
  std::vector<Kind> kinds(static_cast<std::size_t>(text.length()), Kind::Plain);
  icu::ConstrainedFieldPosition position;
  position.constrainCategory(UFIELD_CATEGORY_NUMBER);
  while (formatted.nextPosition(position, status) && U_SUCCESS(status)) {
    Kind kind;
    switch (position.getField()) {
      case UNUM_SIGN_FIELD: kind = Kind::Sign; break;
      case UNUM_INTEGER_FIELD: kind = Kind::Integer; break;
      case UNUM_GROUPING_SEPARATOR_FIELD: kind = Kind::Group; break;
      case UNUM_DECIMAL_SEPARATOR_FIELD: kind = Kind::Decimal; break;
      default: continue;
    }
    for (int32_t i = position.getStart(); i < position.getLimit(); ++i) {
      auto& slot = kinds[static_cast<std::size_t>(i)];
      // Grouping separators lie inside the integer field; the narrower field wins.
      if (slot == Kind::Plain || kind == Kind::Group || kind == Kind::Sign) slot = kind;
    }
  }
  if (U_FAILURE(status)) {
    written.text = plain(value);
    return written;
  }
  // Direction marks that belong to the sign (Hebrew writes LRM and "-") move with it.
  auto is_mark = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return c == 0x200E || c == 0x200F || c == 0x061C;
  };
  for (int32_t i = 0; i < text.length(); ++i) {
    if (kinds[static_cast<std::size_t>(i)] != Kind::Sign) continue;
    // Spreads outward from the sign and stops at the first unit that is not an unclaimed mark, so
    // marks elsewhere in the number stay in the text.
    for (int32_t j = i - 1; j >= 0 && kinds[static_cast<std::size_t>(j)] == Kind::Plain && is_mark(j); --j)
      kinds[static_cast<std::size_t>(j)] = Kind::Sign;
    for (int32_t j = i + 1; j < text.length() && kinds[static_cast<std::size_t>(j)] == Kind::Plain && is_mark(j); ++j)
      kinds[static_cast<std::size_t>(j)] = Kind::Sign;
  }
  // Walk the text in runs of one kind.
  bool integer_done = false;
  for (int32_t start = 0; start < text.length();) {
    const Kind kind = kinds[static_cast<std::size_t>(start)];
    int32_t end = start + 1;
    while (end < text.length() && kinds[static_cast<std::size_t>(end)] == kind) ++end;
    const std::string piece = to_utf8(text.tempSubStringBetween(start, end));
    switch (kind) {
      case Kind::Sign: written.sign += piece; break;
      case Kind::Group: {
        // An override may be an empty string, which removes the separators; a missing override
        // keeps the locale's own.
        const std::string& out = grouping ? *grouping : piece;
        written.text += out;
        if (written.group.empty()) written.group = out;
        integer_done = true;
        break;
      }
      case Kind::Decimal: {
        const std::string& out = decimal ? *decimal : piece;
        written.text += out;
        if (written.decimal.empty()) written.decimal = out;
        break;
      }
      case Kind::Integer:
        written.text += piece;
        // Keeps just the digits before the first separator: "1" for 1,234,567 and "12" for the
        // Indian grouping 12,34,567.
        if (!integer_done && written.integer.empty()) written.integer = piece;
        break;
      case Kind::Plain: written.text += piece; break;
    }
    start = end;
  }
  return written;
}

// The sign goes in front of the number, even if the locale's pattern would place it elsewhere.
std::string Format::write(const Decimal& value) const {
  Written written = parts_with(value, grouping_override_, decimal_override_);
  return written.sign + written.text;
}

// Infinity and NaN have no decimal text, so they get fixed strings without the locale's digits or
// the requested decimals.
std::string Format::number(double value, std::uint32_t decimals) const {
  if (auto exact = to_decimal(value, decimals)) return write(*exact);
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "\u221E" : "-\u221E";
}

// Defaulted after Formatter is defined, because destroying a std::unique_ptr needs the complete
// type.
Format::~Format() = default;

Format::Format(const region::Region& region, bool force_latin) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(
      icu::StringPiece(region.number_tag.data(), static_cast<int32_t>(region.number_tag.size())), status);
  // A tag that ICU cannot read falls back to the root locale, so a formatter is still made.
  if (U_FAILURE(status) || locale.isBogus()) {
    status = U_ZERO_ERROR;
    locale = icu::Locale::getRoot();
  }
  if (force_latin) {
    locale.setUnicodeKeywordValue("nu", "latn", status);
    // A failure to set the keyword is ignored; the locale then keeps its own digits, a case that
    // the dot_decimal_ choice below allows for.
    status = U_ZERO_ERROR;
  }
  formatter_ = std::make_unique<Formatter>(locale);
  generation_ = words::next_generation();

  // Seven whole digits and one decimal make both separators appear, even in locales that leave
  // four-digit numbers ungrouped. No overrides are passed, so the sample shows the locale's own
  // characters.
  const Written sample = parts_with(Decimal{"-1234567.5"}, std::nullopt, std::nullopt);
  latin_ = !sample.integer.empty() ? utf8::is_digit(sample.integer.front()) : true;
  // Region settings for separators apply to Latin digits; other digit styles keep the separators
  // of their locale.
  if (latin_) {
    if (region.decimal && *region.decimal != sample.decimal) decimal_override_ = *region.decimal;
    switch (region.grouping.kind) {
      case region::Grouping::Kind::None:
        if (!sample.group.empty()) grouping_override_ = "";
        break;
      case region::Grouping::Kind::Character:
        if (region.grouping.character != sample.group) grouping_override_ = region.grouping.character;
        break;
      case region::Grouping::Kind::LocaleDefault: break;
    }
    const std::string group = grouping_override_ ? *grouping_override_ : sample.group;
    const std::string point = decimal_override_ ? *decimal_override_ : sample.decimal;
    // Grouping and decimal must differ, or the number could not be read. If English gets "," as
    // its decimal with default grouping, the grouping takes over the freed "." and gives
    // 1.234.567,5. If the region chose the clashing grouping itself, grouping is dropped:
    // 1234567,5.
    if (!group.empty() && group == point) {
      if (region.grouping.kind == region::Grouping::Kind::LocaleDefault && decimal_override_) {
        grouping_override_ = sample.decimal;
      } else {
        grouping_override_ = "";
      }
    }
  }
  // Read again, because resolving the clash may have changed the grouping.
  const std::string group = grouping_override_ ? *grouping_override_ : sample.group;
  const std::string point = decimal_override_ ? *decimal_override_ : sample.decimal;

  std::tie(percent_prefix_, percent_suffix_) = percent_affixes(latin_, region.number_tag);

  // Yields a separator only if it is a single character other than "." and ",", such as the Arabic
  // U+066B; empty and longer ones give nullopt.
  auto native = [](const std::string& separator) -> std::optional<std::string> {
    std::size_t at = 0;
    if (separator.empty() || separator == "." || separator == ",") return std::nullopt;
    utf8::next(separator, at);
    if (at != separator.size()) return std::nullopt;
    return separator;
  };
  native_decimal_ = native(point);
  native_grouping_ = native(group);
  if (latin_) {
    // Both tests matter: a grouping "." rules out a decimal point even when the decimal separator
    // is not ",".
    dot_decimal_ = point != "," && group != ".";
  } else if (force_latin) {
    // This branch also ends the recursion: the inner Format below is built with force_latin, so it
    // cannot reach the last branch and build another.
    dot_decimal_ = true;
  } else {
    // With native digits the answer comes from the same region written in Latin digits.
    dot_decimal_ = Format(region, true).dot_decimal();
  }

  // Formats through the finished overrides, and a positive number so that no minus is taken for a
  // separator.
  const std::string sample_text = number(1234567.5, 1);
  std::vector<std::string> separators;
  for (std::size_t at = 0; at < sample_text.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::next(sample_text, at);
    if (is_written_separator(c)) separators.push_back(sample_text.substr(start, at - start));
  }
  // The sample has one decimal, so its last separator is the decimal one: "1.234.567,5" gives ","
  // here and "." as grouping. If the first equals the last, as in "1234567,5", no grouping
  // character is set.
  decimal_char_ = separators.empty() ? "." : separators.back();
  if (!separators.empty() && separators.front() != decimal_char_) grouping_char_ = separators.front();
}

}  // namespace vetra_i18n::format
