#pragma once
// Byte counts as localised size texts.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vetra_i18n/format.hpp"

namespace vetra_i18n::size {

struct FileSize {
  std::uint64_t base = 1024;
  std::uint32_t whole_from = 0;  // a rounded value at or above it is shown without decimals; 0: off
  std::array<std::uint8_t, 5> decimals{0, 1, 1, 1, 1};  // per unit B, KB, MB, GB, TB
  std::uint8_t min_unit = 0;
  std::uint8_t max_unit = 4;
  bool iec_labels = false;
  bool short_bytes = true;

  struct Parts {
    double value = 0;
    std::uint32_t decimals = 0;
    std::uint8_t unit = 0;
  };
  Parts parts(std::uint64_t bytes) const;

  // The English unit template ("{n} KB", or "{n} KiB" with iec_labels) of a unit index.
  std::string_view unit_template(std::uint8_t unit) const;

  // Fills the (translated) unit template with the number, isolated left to right.
  static std::string render(const Parts& parts, const format::Format& format, std::string_view unit_template);
};

}  // namespace vetra_i18n::size
