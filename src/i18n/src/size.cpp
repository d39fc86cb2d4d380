/*
 * Turns a byte count into a rounded value with a unit, and that into display text. parts() picks
 * unit and decimals, unit_template() supplies the label pattern, and render() puts the formatted
 * number into a pattern. Rounding can push a value up to the next unit, so unit and value are
 * settled together.
 */
#include "vetra_i18n/size.hpp"

#include <algorithm>
#include <cmath>

#include "vetra_i18n/bidi.hpp"
#include "vetra_i18n/fill.hpp"

namespace vetra_i18n::size {

FileSize::Parts FileSize::parts(std::uint64_t bytes) const {
  const std::uint8_t top = std::min<std::uint8_t>(max_unit, 4);
  // Keeps low <= top even when min_unit is set above max_unit.
  const std::uint8_t low = std::min(min_unit, top);
  const double step = static_cast<double>(base);
  // Picks the largest unit the count reaches; a count below the lowest unit stays there and is
  // handled as a fraction.
  std::uint8_t unit = low;
  for (std::uint8_t u = low; u <= top; ++u)
    if (static_cast<double>(bytes) >= std::pow(step, u)) unit = u;

  Parts result;
  for (;;) {
    const double m = static_cast<double>(bytes) / std::pow(step, unit);
    std::uint32_t d = unit == 0 ? 0 : decimals[unit];
    const double o = std::pow(10.0, d);
    double value;
    // Rounds up so that a small nonzero count does not show as 0: with base 1000, KB as lowest
    // unit and no decimals, 1 byte gives 1 KB. Zero stays 0.
    if (unit == low && m < 1) {
      value = std::ceil(m * o) / o;
      // Rounds again from m, not from value, to avoid rounding twice: with one decimal and
      // whole_from 10, 10.46 gives 10, while going through 10.5 would give 11.
      if (whole_from != 0 && value >= whole_from) d = 0, value = std::ceil(m);
    } else {
      value = std::round(m * o) / o;
      if (whole_from != 0 && value >= whole_from) d = 0, value = std::round(m);
    }
    result = Parts{value, d, unit};
    // Rounding may reach a full step: with base 1000 and one decimal, 999960 bytes become 1000.0
    // KB, so the next pass gives 1.0 MB. The unit grows each time and stops at top, so the loop
    // ends.
    if (value >= step && unit < 4 && unit + 1 <= top) {
      ++unit;
      continue;
    }
    return result;
  }
}

// The labels follow iec_labels alone, not base. Units past the last label are clamped to TB or
// TiB.
std::string_view FileSize::unit_template(std::uint8_t unit) const {
  static constexpr std::array<std::string_view, 5> decimal_style{"{n} B", "{n} KB", "{n} MB", "{n} GB", "{n} TB"};
  static constexpr std::array<std::string_view, 5> iec{"{n} B", "{n} KiB", "{n} MiB", "{n} GiB", "{n} TiB"};
  unit = std::min<std::uint8_t>(unit, 4);
  return iec_labels ? iec[unit] : decimal_style[unit];
}

// The number is isolated as left-to-right so that its signs and digits keep their order inside
// right-to-left text. The last two arguments of fill() turn isolation on and the reading of
// doubled braces off.
std::string FileSize::render(const Parts& parts, const format::Format& format, std::string_view unit_template) {
  const std::string number = bidi::wrap(bidi::LRI, format.number(parts.value, parts.decimals));
  const Pair pair{"n", number};
  return fill(unit_template, Pairs(&pair, 1), true, false);
}

}  // namespace vetra_i18n::size
