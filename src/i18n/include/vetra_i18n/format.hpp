#pragma once
// The one number format of the process: a CLDR decimal formatter with the user's separators.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vetra_i18n/region.hpp"

namespace vetra_i18n::format {

// An exact decimal value in plain notation: an optional "-", ASCII digits, optionally "." and digits.
struct Decimal {
  std::string text;
  static std::optional<Decimal> parse(std::string_view text);
  static Decimal of(std::uint64_t n) { return Decimal{std::to_string(n)}; }
  static Decimal of(std::int64_t n) { return Decimal{std::to_string(n)}; }
};

// A floating value with exactly `decimals` digits after the point (ties to even), or none when
// the value is not finite. Minus zero carries no sign.
std::optional<Decimal> to_decimal(double value, std::uint32_t decimals);

struct Written {
  std::string sign;
  std::string text;
  std::string integer;  // the first integer digits written, before any grouping separator
  std::string group;    // the first grouping separator written
  std::string decimal;  // the decimal separator written
};

class Format {
 public:
  Format(const region::Region& region, bool force_latin);
  ~Format();
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;

  std::string write(const Decimal& value) const;
  // Exactly `decimals` digits after the separator; "NaN", "∞", "-∞" for values that are not finite.
  std::string number(double value, std::uint32_t decimals) const;
  Written parts_with(const Decimal& value, const std::optional<std::string>& grouping,
                     const std::optional<std::string>& decimal) const;

  const std::optional<std::string>& grouping_override() const { return grouping_override_; }
  const std::optional<std::string>& decimal_override() const { return decimal_override_; }
  const std::string& decimal_char() const { return decimal_char_; }
  const std::optional<std::string>& grouping_char() const { return grouping_char_; }
  bool has_formatter() const { return formatter_ != nullptr; }
  const std::string& percent_prefix() const { return percent_prefix_; }
  const std::string& percent_suffix() const { return percent_suffix_; }
  std::uint64_t generation() const { return generation_; }
  const std::optional<std::string>& native_decimal() const { return native_decimal_; }
  const std::optional<std::string>& native_grouping() const { return native_grouping_; }
  bool dot_decimal() const { return dot_decimal_; }
  bool latin_digits() const { return latin_; }

 private:
  struct Formatter;
  std::optional<std::string> grouping_override_;
  std::optional<std::string> decimal_override_;
  std::string decimal_char_ = ".";
  std::optional<std::string> grouping_char_;
  std::unique_ptr<Formatter> formatter_;
  std::string percent_prefix_;
  std::string percent_suffix_ = "%";
  std::uint64_t generation_ = 0;
  std::optional<std::string> native_decimal_;
  std::optional<std::string> native_grouping_;
  bool dot_decimal_ = true;
  bool latin_ = true;
};

// The CLDR percent signs that differ from a plain "%" suffix: (prefix, suffix) for a tag.
std::pair<std::string, std::string> percent_affixes(bool latin_digits, std::string_view tag);

}  // namespace vetra_i18n::format

namespace vetra_i18n::words {
// A process-wide counter; every number format takes the next value.
std::uint64_t next_generation();
}  // namespace vetra_i18n::words
