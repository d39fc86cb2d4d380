#pragma once
// The user's regional format (numbers follow the region, not the interface language).
#include <optional>
#include <string>
#include <string_view>

#include "vetra_i18n/negotiation.hpp"

namespace vetra_i18n::region {

enum class Measurement { Unset, Metric, Us };
enum class HourCycle { Unset, H12, H24 };

struct Tag {
  std::string language = "en";  // lower case
  std::string script;           // title case, or empty
  std::string region = "US";    // upper case or three digits, or empty
  std::string numbering;
  std::string calendar;
  Measurement measurement = Measurement::Unset;
  HourCycle hour_cycle = HourCycle::Unset;

  std::string bcp47() const;
};

struct Grouping {
  enum class Kind { LocaleDefault, None, Character };
  Kind kind = Kind::LocaleDefault;
  std::string character;  // for Kind::Character: one character
  bool operator==(const Grouping&) const = default;
};

struct Region {
  std::string number_tag;  // BCP 47 text for numbers, e.g. de-CH or ar-EG-u-nu-latn
  std::string date_tag;    // number_tag with the calendar keyword
  std::optional<std::string> decimal;  // one character that overrides the locale's
  Grouping grouping;
  bool non_metric = false;
  bool letter_paper = false;
  HourCycle hour_cycle = HourCycle::Unset;

  // en_US, de_CH@rg=atzzzz;numbers=latn, ar-EG-u-nu-latn, C.UTF-8 ...; never fails.
  static Region from_tag(std::string_view identifier);
  static Region from_parts(const Tag& tag);
  // The process's regional format, read once from the environment.
  static const Region& system();
};

// What the platform tells about its current locale.
struct SystemLocale {
  std::string identifier;
  std::optional<std::string> decimal;   // the locale's decimal separator, when known
  std::optional<std::string> grouping;  // the locale's grouping separator ("" for none), when known
  std::optional<bool> metric;
  HourCycle hour_cycle = HourCycle::Unset;
};

// The locale of numbers: LC_ALL, else LC_NUMERIC, else LANG (the C locale when none is set),
// with the separators that the installed locale defines, when it is installed.
SystemLocale system_locale(const Getenv& env);
Region from_system(const SystemLocale& locale);
Region read_system(const Getenv& env);

bool is_c_locale(std::string_view identifier);
bool is_territory(std::string_view text);

}  // namespace vetra_i18n::region
