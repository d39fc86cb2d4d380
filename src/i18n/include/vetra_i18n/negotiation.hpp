#pragma once
// Turning a system locale tag into catalog candidates; the system's preferred languages;
// plural rules per catalog code; the pseudo-locale transform.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vetra_i18n {

// Reads one environment variable; none when unset.
using Getenv = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
Getenv process_environment();

enum class Category : std::uint8_t { Zero, One, Two, Few, Many, Other };
std::string_view category_name(Category category);

class PluralRules {
 public:
  struct Impl;
  explicit PluralRules(std::shared_ptr<const Impl> impl, std::vector<Category> categories);
  // The CLDR cardinal category of a whole number.
  Category category(std::uint64_t n) const;
  // The categories the rules give for 0 to 1000, in CLDR order.
  const std::vector<Category>& categories() const { return categories_; }

 private:
  std::shared_ptr<const Impl> impl_;
  std::vector<Category> categories_;
};

}  // namespace vetra_i18n

namespace vetra_i18n::negotiation {

// Candidate catalog codes for a tag, most specific first (en_GB.UTF-8 -> en-gb, en).
std::vector<std::string> candidates(std::string_view tag);
// The same without the length limit and the deprecated-code step.
std::vector<std::string> candidates_unchecked(std::string_view tag);

// The pseudo-locale form: every line enclosed in U+27E6 and U+27E7.
std::string marked(std::string_view text);

// The cardinal plural rules of a catalog code, or none.
std::optional<PluralRules> plural_rules(std::string_view code);

// The user's preferred languages in order: LANGUAGE split at ":", then LC_ALL, LC_MESSAGES and
// LANG; empty values and the C and POSIX locales are left out.
std::vector<std::string> preferred_languages(const Getenv& env);

}  // namespace vetra_i18n::negotiation
