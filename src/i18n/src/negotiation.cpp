/*
 * Turns language tags and environment settings into ordered lists of locale codes, and wraps ICU's
 * plural rules. preferred_languages collects raw tags, and candidates expands one tag into
 * lower-case codes from most to least wanted, so a caller can take the first code it has a catalog
 * for. plural_rules pairs the ICU rules of a language with the categories that its whole numbers
 * use; the order of that list decides which form of a plural row belongs to which category.
 */
#include "vetra_i18n/negotiation.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "utf8.hpp"
#include "vetra_i18n/region.hpp"
#include "vetra_i18n/scripts.hpp"

namespace vetra_i18n {

Getenv process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
  };
}

// The array order must match the numeric values of Category, 0 to 5; from_keyword reads the same
// table backwards.
std::string_view category_name(Category category) {
  static constexpr std::array<std::string_view, 6> names{"zero", "one", "two", "few", "many", "other"};
  return names[static_cast<std::size_t>(category)];
}

struct PluralRules::Impl {
  std::unique_ptr<icu::PluralRules> rules;
  icu::Locale locale;
};

PluralRules::PluralRules(std::shared_ptr<const Impl> impl, std::vector<Category> categories)
    : impl_(std::move(impl)), categories_(std::move(categories)) {}

namespace {

Category from_keyword(const icu::UnicodeString& keyword) {
  std::string name;
  keyword.toUTF8String(name);
  for (std::uint8_t i = 0; i < 6; ++i)
    if (category_name(static_cast<Category>(i)) == name) return static_cast<Category>(i);
  return Category::Other;
}

}  // namespace

Category PluralRules::category(std::uint64_t n) const {
  UErrorCode status = U_ZERO_ERROR;
  // A double holds whole numbers exactly up to 2^53. One above that, 9007199254740993 would be
  // rounded to 9007199254740992, and rules that look at the last digit would see 2 instead of 3.
  if (n <= (std::uint64_t{1} << 53)) return from_keyword(impl_->rules->select(static_cast<double>(n)));
  // Beyond the exact range of a double, the rules see the exact digits.
  const std::string digits = std::to_string(n);
  auto formatted = icu::number::NumberFormatter::withLocale(impl_->locale)
                       .formatDecimal(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
  if (U_FAILURE(status)) return Category::Other;
  const icu::UnicodeString keyword = impl_->rules->select(formatted, status);
  return U_FAILURE(status) ? Category::Other : from_keyword(keyword);
}

}  // namespace vetra_i18n

namespace vetra_i18n::negotiation {

namespace {

// ICU hands out default rules for a language it doesn't know instead of failing, so this list is
// what lets plural_rules tell a supported language from an unsupported one.
constexpr std::array<std::string_view, 222> PLURAL_LANGUAGES{
    "af",  "ak",  "am",  "an",  "ar",  "ars", "as",  "asa", "ast", "az",  "bal", "be",  "bem", "bez", "bg",
    "bho", "blo", "bm",  "bn",  "bo",  "br",  "brx", "bs",  "ca",  "ce",  "ceb", "cgg", "chr", "ckb", "cs",
    "csw", "cv",  "cy",  "da",  "de",  "doi", "dsb", "dv",  "dz",  "ee",  "el",  "en",  "eo",  "es",  "et",
    "eu",  "fa",  "ff",  "fi",  "fil", "fo",  "fr",  "fur", "fy",  "ga",  "gd",  "gl",  "gsw", "gu",  "guw",
    "gv",  "ha",  "haw", "he",  "hi",  "hnj", "hr",  "hsb", "hu",  "hy",  "ia",  "id",  "ie",  "ig",  "ii",
    "io",  "is",  "it",  "iu",  "ja",  "jbo", "jgo", "jmc", "jv",  "jw",  "ka",  "kab", "kaj", "kcg", "kde",
    "kea", "kk",  "kkj", "kl",  "km",  "kn",  "ko",  "kok", "ks",  "ksb", "ksh", "ku",  "kw",  "ky",  "lag",
    "lb",  "lg",  "lij", "lkt", "lld", "ln",  "lo",  "lt",  "lv",  "mas", "mg",  "mgo", "mk",  "ml",  "mn",
    "mo",  "mr",  "ms",  "mt",  "my",  "nah", "naq", "nb",  "nd",  "ne",  "nl",  "nn",  "nnh", "no",  "nqo",
    "nr",  "nso", "ny",  "nyn", "om",  "or",  "os",  "osa", "pa",  "pap", "pcm", "pl",  "prg", "ps",  "pt",
    "rm",  "ro",  "rof", "ru",  "rwk", "sah", "saq", "sat", "sc",  "scn", "sd",  "sdh", "se",  "seh", "ses",
    "sg",  "sgs", "sh",  "shi", "si",  "sk",  "sl",  "sma", "smi", "smj", "smn", "sms", "sn",  "so",  "sq",
    "sr",  "ss",  "ssy", "st",  "su",  "sv",  "sw",  "syr", "ta",  "te",  "teo", "th",  "ti",  "tig", "tk",
    "tl",  "tn",  "to",  "tpi", "tr",  "ts",  "tzm", "ug",  "uk",  "und", "ur",  "uz",  "ve",  "vec", "vi",
    "vo",  "vun", "wa",  "wae", "wo",  "xh",  "xog", "yi",  "yo",  "yue", "zh",  "zu",
};

struct DefaultScript {
  std::string_view language;
  std::string_view script;
};
// The script a bare language code stands for. candidates_unchecked uses it to decide if "sr" may
// serve someone who asked for a particular script.
constexpr std::array<DefaultScript, 16> DEFAULT_SCRIPT{{
    {"be", "cyrl"}, {"kk", "cyrl"}, {"ky", "cyrl"}, {"mn", "cyrl"}, {"sr", "cyrl"}, {"tg", "cyrl"},
    {"zh", "hans"}, {"az", "latn"}, {"bs", "latn"}, {"ha", "latn"}, {"ku", "latn"}, {"ms", "latn"},
    {"uz", "latn"}, {"ks", "arab"}, {"sd", "arab"}, {"ug", "arab"},
}};

std::optional<std::string_view> default_script(std::string_view language) {
  if (language == "pa") return "guru";
  for (const auto& row : DEFAULT_SCRIPT)
    if (row.language == language) return row.script;
  return std::nullopt;
}

bool is_region(std::string_view part) {
  return (part.size() == 2 && utf8::all_alpha(part)) || (part.size() == 3 && utf8::all_digit(part));
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '-';
    out += parts[i];
  }
  return out;
}

// Empty parts are dropped, so "de--at" gives de and at, and an empty string gives no parts.
std::vector<std::string> split_parts(std::string_view base) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= base.size()) {
    std::size_t end = base.find('-', start);
    if (end == std::string_view::npos) end = base.size();
    if (end > start) parts.emplace_back(base.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool has_piece(std::string_view candidate, std::string_view piece) {
  for (const auto& part : split_parts(candidate))
    if (part == piece) return true;
  return false;
}

}  // namespace

std::vector<std::string> candidates_unchecked(std::string_view tag) {
  const std::string lower = utf8::lower(tag);
  // A failed search gives npos, the largest value, so min picks whichever mark comes first, or the
  // whole tag if there is neither.
  std::string base = lower.substr(0, std::min(lower.find('@'), lower.find('.')));
  std::replace(base.begin(), base.end(), '_', '-');
  std::vector<std::string> parts = split_parts(base);
  if (parts.empty()) return {};
  if (const std::size_t at = lower.find('@'); at != std::string::npos) {
    const std::string_view modifier = std::string_view(lower).substr(at + 1);
    // POSIX names put the script at the end; here it moves behind the language, so "sr_RS@latin"
    // becomes sr, latn, rs.
    if (modifier == "cyrillic") parts.insert(parts.begin() + 1, "cyrl");
    if (modifier == "latin") parts.insert(parts.begin() + 1, "latn");
  }
  const std::string& language = parts[0];
  const bool has_script = parts.size() >= 2 && parts[1].size() == 4 && utf8::all_alpha(parts[1]);

  // Some regions imply a script for a language. The tag as given stays first, then the same tag
  // with the script inserted is expanded. The script must have four letters, since that makes
  // has_script true and ends the recursion after one step.
  if (!has_script && language != "zh" && parts.size() >= 2 && is_region(parts[1])) {
    if (const auto implied = scripts::region_script(language, parts[1])) {
      std::vector<std::string> result{join(parts, parts.size())};
      std::vector<std::string> with_script = parts;
      with_script.insert(with_script.begin() + 1, std::string(*implied));
      for (auto& candidate : candidates_unchecked(join(with_script, with_script.size())))
        result.push_back(std::move(candidate));
      return result;
    }
  }

  std::vector<std::string> list;
  for (std::size_t count = parts.size(); count >= 1; --count) list.push_back(join(parts, count));

  // A bare language implies its default script and can't replace a different one. "sr-latn-rs"
  // first gives sr-latn-rs, sr-latn and sr; the default is cyrl, so codes without latn are removed
  // and sr goes.
  if (has_script && language.size() == 2) {
    const auto script = default_script(language);
    if (script && *script != parts[1]) {
      const std::string wanted = parts[1];
      std::erase_if(list, [&](const std::string& candidate) { return !has_piece(candidate, wanted); });
    }
  }

  // Chinese without a script gets one just before the bare language: if region_script gives hant
  // for "tw", "zh-tw" becomes zh-tw, zh-hant, zh. With "zh" alone the script goes to the front:
  // zh-hans, zh.
  if (language == "zh" &&
      std::none_of(parts.begin(), parts.end(), [](const std::string& p) { return p == "hans" || p == "hant"; })) {
    bool traditional = false;
    for (std::size_t i = 1; i < parts.size(); ++i) traditional = traditional || scripts::region_script("zh", parts[i]) == "hant";
    std::string extra = traditional ? "zh-hant" : "zh-hans";
    if (list.size() <= 1) {
      list.insert(list.begin(), std::move(extra));
    } else {
      list.insert(list.end() - 1, std::move(extra));
    }
  }

  // Whatever the region, a Portuguese tag can still end at "pt-br" as a last resort.
  if (language == "pt" && std::find(list.begin(), list.end(), "pt-br") == list.end()) list.push_back("pt-br");
  return list;
}

// Expands the tag as written and then, for three retired language codes, its modern spelling: "iw"
// gives iw and he. The old code stays in front, and codes already in the list aren't added twice.
// Blank tags and tags over 128 bytes give an empty list.
std::vector<std::string> candidates(std::string_view tag) {
  const std::string_view trimmed = utf8::trim(tag);
  if (trimmed.size() > 128) return {};
  std::vector<std::string> list = candidates_unchecked(trimmed);
  const std::size_t end = trimmed.find_first_of("-_.@");
  const std::string first = utf8::lower(trimmed.substr(0, end));
  std::string_view replacement;
  if (first == "iw") replacement = "he";
  if (first == "ji") replacement = "yi";
  if (first == "in") replacement = "id";
  if (!replacement.empty()) {
    std::string second(replacement);
    if (end != std::string_view::npos) second += trimmed.substr(end);
    for (auto& candidate : candidates_unchecked(second))
      if (std::find(list.begin(), list.end(), candidate) == list.end()) list.push_back(std::move(candidate));
  }
  return list;
}

std::string marked(std::string_view text) {
  static constexpr std::string_view OPEN = "\xE2\x9F\xA6", CLOSE = "\xE2\x9F\xA7";
  std::string out(OPEN);
  for (char c : text) {
    // Each line gets its own pair of marks, with the line break outside them. Empty text still
    // gives one empty pair.
    if (c == '\n') {
      out += CLOSE;
      out += '\n';
      out += OPEN;
    } else {
      out += c;
    }
  }
  out += CLOSE;
  return out;
}

std::optional<PluralRules> plural_rules(std::string_view code) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale parsed = icu::Locale::forLanguageTag(
      icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
  if (U_FAILURE(status) || parsed.isBogus()) return std::nullopt;
  std::string language = parsed.getLanguage();
  // ICU reads the "undetermined" code as no language at all; its rules are the root's.
  if (language.empty() && code.size() >= 3 && utf8::iequals(code.substr(0, 3), "und") &&
      (code.size() == 3 || code[3] == '-' || code[3] == '_'))
    language = "und";
  if (std::find(PLURAL_LANGUAGES.begin(), PLURAL_LANGUAGES.end(), language) == PLURAL_LANGUAGES.end())
    return std::nullopt;
  std::string rules_locale = language;
  // Only Brazil keeps the plain "pt" rules; "pt" alone and other regions use those of Portugal,
  // which differ at 0.
  if (language == "pt" && std::string_view(parsed.getCountry()) != "BR") rules_locale = "pt_PT";

  auto impl = std::make_shared<PluralRules::Impl>();
  impl->locale = icu::Locale(rules_locale.c_str());
  impl->rules.reset(icu::PluralRules::forLocale(impl->locale, UPLURAL_TYPE_CARDINAL, status));
  if (U_FAILURE(status) || !impl->rules) return std::nullopt;
  // The categories are found by trying 0 to 1000, so one that only fractions or larger numbers use
  // is left out. The list follows the enum order, which I18n::plural takes as the order of forms
  // in a row.
  std::array<bool, 6> seen{};
  for (int n = 0; n <= 1000; ++n) seen[static_cast<std::size_t>(from_keyword(impl->rules->select(n)))] = true;
  std::vector<Category> list;
  for (std::uint8_t i = 0; i < 6; ++i)
    if (seen[i]) list.push_back(static_cast<Category>(i));
  return PluralRules(std::move(impl), std::move(list));
}

std::vector<std::string> preferred_languages(const Getenv& env) {
  std::vector<std::string> tags;
  auto add = [&](std::string_view tag) {
    tag = utf8::trim(tag);
    // "C" and "POSIX" stay: as the first preference they mean untranslated English.
    if (tag.empty()) return;
    tags.emplace_back(tag);
  };
  // The variables add up instead of the first one hiding the rest. LANGUAGE="de:fr" with
  // LANG="en_US.UTF-8" gives de, fr and en_US.UTF-8; the codeset is cut later by candidates.
  if (auto language = env("LANGUAGE")) {
    std::string_view rest = *language;
    for (;;) {
      const std::size_t at = rest.find(':');
      add(rest.substr(0, at));
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto value = env(name)) add(*value);
  return tags;
}

}  // namespace vetra_i18n::negotiation
