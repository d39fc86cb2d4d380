/*
 * Works out number, date, unit and paper conventions from a locale identifier and from the
 * operating system. from_tag parses a BCP 47 or POSIX name into a Tag, and from_parts turns that
 * into a Region. system_locale asks the C library for details such as separators and the time
 * format, and from_system lays those answers over the Region of the same identifier, so a system
 * answer beats a default of the tag. Region::system does this once and keeps the result.
 */
#include "vetra_i18n/region.hpp"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <vector>

#include "utf8.hpp"

namespace vetra_i18n::region {

namespace {

bool is_alnum_word(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return utf8::is_alpha(c) || utf8::is_digit(c); });
}

std::string title(std::string_view text) {
  std::string out = utf8::lower(text);
  if (!out.empty()) out[0] = utf8::ascii_upper(out[0]);
  return out;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A single character of valid UTF-8.
bool is_one_character(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  const char32_t c = utf8::next(text, at);
  return at == text.size() && (c != 0xFFFD || text == "\xEF\xBF\xBD");
}

}  // namespace

// The codeset and modifier are cut off first, so "C.UTF-8" counts too.
bool is_c_locale(std::string_view identifier) {
  const std::size_t cut = std::min(identifier.find('@'), identifier.find('.'));
  const std::string_view name = utf8::trim(identifier.substr(0, cut));
  return utf8::iequals(name, "C") || utf8::iequals(name, "POSIX");
}

bool is_territory(std::string_view text) {
  return (text.size() == 2 && utf8::all_alpha(text)) || (text.size() == 3 && utf8::all_digit(text));
}

std::string Tag::bcp47() const {
  std::string out;
  for (const std::string* part : {&language, &script, &region}) {
    if (part->empty()) continue;
    if (!out.empty()) out += '-';
    out += *part;
  }
  if (!numbering.empty()) out += "-u-nu-" + numbering;
  return out;
}

Region Region::from_parts(const Tag& tag) {
  Region result;
  result.number_tag = tag.bcp47();
  result.date_tag = result.number_tag;
  // A tag may hold only one "-u-" section. If numbering has opened it already, the calendar just
  // adds its key: "th-TH-u-nu-thai-ca-buddhist" against "th-TH-u-ca-buddhist".
  if (!tag.calendar.empty()) result.date_tag += (tag.numbering.empty() ? "-u-ca-" : "-ca-") + tag.calendar;
  // An explicit measurement keyword beats what the region implies.
  if (tag.measurement != Measurement::Unset) {
    result.non_metric = tag.measurement == Measurement::Us;
  } else {
    result.non_metric = one_of(tag.region, {"LR", "MM", "US"});
  }
  result.letter_paper = one_of(tag.region, {"BZ", "CA", "CL", "CO", "CR", "GT", "MX", "NI", "PA", "PH", "PR",
                                            "SV", "US", "VE"});
  result.hour_cycle = tag.hour_cycle;
  return result;
}

Region Region::from_tag(std::string_view identifier) {
  // Cut at 64 bytes, but never inside a character.
  if (identifier.size() > 64) {
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(identifier[cut]) & 0xC0) == 0x80) --cut;
    identifier = identifier.substr(0, cut);
  }
  std::string_view keywords_text;
  std::string_view rest = identifier;
  if (const std::size_t at = identifier.find('@'); at != std::string_view::npos) {
    keywords_text = identifier.substr(at + 1);
    rest = identifier.substr(0, at);
  }
  rest = utf8::trim(rest.substr(0, rest.find('.')));

  // The C locale carries no language or region to derive conventions from, so they are set by
  // hand: a point as decimal mark and no grouping.
  if (is_c_locale(identifier)) {
    Region c = from_parts(Tag{});
    c.decimal = ".";
    c.grouping.kind = Grouping::Kind::None;
    c.non_metric = false;
    c.letter_paper = false;
    return c;
  }

  const auto subtags = utf8::split(rest, "_-");
  const std::string_view language = subtags[0];
  // A name that doesn't start with a language of two or three letters yields the Region of an
  // empty tag, not an error.
  if (language.size() < 2 || language.size() > 3 || !utf8::all_alpha(language)) return from_parts(Tag{});
  Tag tag;
  tag.language = utf8::lower(language);
  tag.region.clear();

  std::vector<std::pair<std::string, std::string>> keywords;
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    const std::string_view sub = subtags[i];
    // A one-character subtag opens an extension; "u" is read and another one ends the scan. Inside
    // it, two characters make a key and longer parts its value, of which the first counts:
    // "ca-islamic-civil" keeps islamic, and a repeated key keeps its first value.
    if (sub.size() == 1) {
      if (sub != "u" && sub != "U") break;
      std::optional<std::string> key;
      std::vector<std::string> with_value;
      for (++i; i < subtags.size(); ++i) {
        const std::string_view part = subtags[i];
        if (part.size() == 1) break;
        if (part.size() == 2) {
          key = utf8::lower(part);
        } else if (key) {
          if (std::find(with_value.begin(), with_value.end(), *key) == with_value.end()) {
            keywords.emplace_back(*key, utf8::lower(part));
            with_value.push_back(*key);
          }
        }
      }
      break;
    }
    // A script is accepted once and only before a region, while a later region replaces an earlier
    // one.
    if (sub.size() == 4 && utf8::all_alpha(sub) && tag.script.empty() && tag.region.empty()) {
      tag.script = title(sub);
    } else if (sub.size() == 2 && utf8::all_alpha(sub)) {
      tag.region = utf8::upper(sub);
    } else if (sub.size() == 3 && utf8::all_digit(sub)) {
      tag.region = std::string(sub);
    }
  }

  if (!keywords_text.empty()) {
    // After "@", a word alone is a POSIX modifier and key=value an ICU-style keyword:
    // "sr_RS@latin" sets Latn, "@calendar=buddhist" the calendar.
    for (std::string_view piece : utf8::split(keywords_text, ";")) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        const std::string_view word = utf8::trim(piece);
        if (utf8::iequals(word, "cyrillic")) tag.script = "Cyrl";
        if (utf8::iequals(word, "latin")) tag.script = "Latn";
        continue;
      }
      keywords.emplace_back(utf8::lower(utf8::trim(piece.substr(0, eq))),
                            utf8::lower(utf8::trim(piece.substr(eq + 1))));
    }
  }

  // Extension keys come first in this list and "@" keywords after them. The last valid value of a
  // setting wins, except for the calendar, which keeps its first.
  for (const auto& [key, value] : keywords) {
    if (key == "ms") {
      if (value == "metric") tag.measurement = Measurement::Metric;
      if (value == "uksystem" || value == "ussystem") tag.measurement = Measurement::Us;
    } else if (key == "hc") {
      if (value == "h11" || value == "h12") tag.hour_cycle = HourCycle::H12;
      if (value == "h23" || value == "h24") tag.hour_cycle = HourCycle::H24;
    } else if (key == "nu" || key == "numbers") {
      if (is_alnum_word(value, 3, 8)) tag.numbering = value;
    } else if (key == "ca" || key == "calendar") {
      if (is_alnum_word(value, 3, 8) && tag.calendar.empty()) tag.calendar = value;
    } else if (key == "rg") {
      // This overrides the region of the tag: "en-US-u-rg-gbzzzz" ends as GB and so gets metric
      // units.
      if (value.size() == 6 && value.ends_with("zzzz") && is_territory(value.substr(0, 2)))
        tag.region = utf8::upper(value.substr(0, 2));
    }
  }
  // Plain "en" therefore gets letter paper and non-metric units, unless "rg" has named another
  // region or "ms" another system.
  if (tag.language == "en" && tag.region.empty()) tag.region = "US";
  return from_parts(tag);
}

namespace {

// The first non-empty of the variables, or the C locale when none is set.
std::string locale_name(const Getenv& env, std::initializer_list<const char*> names) {
  // An empty variable counts as unset, so the next name is tried.
  for (const char* name : names)
    if (auto value = env(name); value && !value->empty()) return *value;
  return "C";
}

// The hour cycle of a time format: %H, %k, %R and %T are 24-hour, %I, %l and %r 12-hour.
HourCycle hour_cycle_of(std::string_view pattern) {
  // The step of two skips the conversion character as well, so in "%%H" the second percent sign
  // isn't read as the start of %H. The first conversion that names a cycle decides.
  for (std::size_t at = pattern.find('%'); at != std::string_view::npos && at + 1 < pattern.size();
       at = pattern.find('%', at + 2)) {
    const char c = pattern[at + 1];
    if (c == 'H' || c == 'k' || c == 'R' || c == 'T') return HourCycle::H24;
    if (c == 'I' || c == 'l' || c == 'r') return HourCycle::H12;
  }
  return HourCycle::Unset;
}

}  // namespace

SystemLocale system_locale(const Getenv& env) {
  SystemLocale result;
  result.identifier = locale_name(env, {"LC_ALL", "LC_NUMERIC", "LANG"});
  // newlocale builds a separate locale object, so the process-wide locale stays untouched. A null
  // result, such as for a locale that isn't installed, leaves the fields unset and the defaults of
  // the tag in force.
  locale_t numeric = newlocale(LC_NUMERIC_MASK, result.identifier.c_str(), static_cast<locale_t>(nullptr));
  if (numeric != static_cast<locale_t>(nullptr)) {
    // The strings are copied because the returned pointers may not outlive freelocale.
    const std::string codeset = nl_langinfo_l(CODESET, numeric);
    const std::string decimal = nl_langinfo_l(RADIXCHAR, numeric);
    const std::string grouping = nl_langinfo_l(THOUSEP, numeric);
    const bool utf8_text = codeset == "UTF-8" || codeset == "utf8";
    if (utf8_text || utf8::is_ascii(decimal)) result.decimal = decimal;
    if (utf8_text || utf8::is_ascii(grouping)) result.grouping = grouping;
    freelocale(numeric);
  }
  const std::string time_name = locale_name(env, {"LC_ALL", "LC_TIME", "LANG"});
  locale_t time = newlocale(LC_TIME_MASK, time_name.c_str(), static_cast<locale_t>(nullptr));
  if (time != static_cast<locale_t>(nullptr)) {
    result.hour_cycle = hour_cycle_of(nl_langinfo_l(T_FMT, time));
    freelocale(time);
  }
#ifdef _NL_MEASUREMENT_MEASUREMENT
  const std::string measurement_name = locale_name(env, {"LC_ALL", "LC_MEASUREMENT", "LANG"});
  locale_t measurement =
      newlocale(LC_MEASUREMENT_MASK, measurement_name.c_str(), static_cast<locale_t>(nullptr));
  if (measurement != static_cast<locale_t>(nullptr) && !is_c_locale(measurement_name)) {
    // glibc: 1 for metric, 2 for US customary units.
    const char value = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, measurement)[0];
    if (value == 1 || value == 2) result.metric = value == 1;
  }
  if (measurement != static_cast<locale_t>(nullptr)) freelocale(measurement);
#endif
  return result;
}

// Unset fields keep what the tag gave. A grouping that is set but empty means no grouping at all,
// unlike an unset one; a separator of more than one character is ignored.
Region from_system(const SystemLocale& locale) {
  Region result = Region::from_tag(locale.identifier);
  if (locale.hour_cycle != HourCycle::Unset) result.hour_cycle = locale.hour_cycle;
  if (locale.metric) result.non_metric = !*locale.metric;
  if (locale.decimal && is_one_character(*locale.decimal)) result.decimal = *locale.decimal;
  if (locale.grouping) {
    if (locale.grouping->empty()) {
      result.grouping = Grouping{Grouping::Kind::None, {}};
    } else if (is_one_character(*locale.grouping)) {
      result.grouping = Grouping{Grouping::Kind::Character, *locale.grouping};
    }
  }
  return result;
}

Region read_system(const Getenv& env) { return from_system(system_locale(env)); }

// The environment is read on the first call; later changes to it aren't seen.
const Region& Region::system() {
  static const Region region = read_system(process_environment());
  return region;
}

}  // namespace vetra_i18n::region
