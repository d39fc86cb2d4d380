#pragma once
// The localization object: the languages the program can show, their catalogs (parsed on
// first use) and the lookups that turn an English text into a language's text.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vetra_i18n/catalog.hpp"
#include "vetra_i18n/fill.hpp"
#include "vetra_i18n/format.hpp"
#include "vetra_i18n/message.hpp"
#include "vetra_i18n/negotiation.hpp"
#include "vetra_i18n/region.hpp"
#include "vetra_i18n/size.hpp"

namespace vetra_i18n {

// An index into the locale list of one I18n: 0 English, 1 the pseudo-locale, then the catalogs.
struct Lang {
  std::uint32_t index = 0;
  constexpr bool operator==(const Lang&) const = default;
};
inline constexpr Lang ENGLISH{0};
inline constexpr Lang PSEUDO{1};

// One embedded catalog: its language code and its two texts.
struct CatalogRecord {
  std::string_view code;
  std::string_view common;
  std::string_view app;
};

// Where warnings of the library go (target "vetra_i18n"); nothing is written without a sink.
using LogSink = std::function<void(std::string_view target, std::string_view message)>;
void set_log_sink(LogSink sink);

// Where the system's preferences come from; an empty function means the process environment.
struct SystemSources {
  std::function<std::vector<std::string>()> preferred_languages;
  std::function<region::Region()> region;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

struct ParsedCatalog {
  std::vector<message::Template> templates;
  std::vector<std::string> warnings;  // "{code}/{common|app}: line {}: {problem}"
  std::unordered_map<std::string, TextMap, StringHash, std::equal_to<>> rows;  // context -> source -> text
  TextMap messages;
};

using Key = std::pair<std::string_view, std::string_view>;  // (context, source)

class I18n {
 public:
  struct Created;
  // Builds the object over the catalogs; `listed` holds the codes that may be chosen.
  // Returns the object and the warnings (reserved or repeated codes, languages without plural rules).
  static Created make(std::span<const CatalogRecord> catalogs, std::span<const std::string_view> listed,
                      SystemSources sources = {});
  ~I18n();
  I18n(const I18n&) = delete;
  I18n& operator=(const I18n&) = delete;

  std::string_view t(Lang lang, std::string_view text) const;
  std::string_view tc(Lang lang, std::string_view context, std::string_view text) const;
  std::optional<std::string_view> find(Lang lang, std::span<const Key> keys) const;
  std::string_view mark(std::string_view text) const;

  // The plural form of the count with the localised count, isolated left to right, in {n}.
  std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other) const;
  std::string plural(Lang lang, std::optional<std::uint64_t> operands, bool is_one, std::string_view number,
                     std::string_view one, std::string_view other) const;

  std::shared_ptr<const format::Format> format() const;
  std::string file_size(Lang lang, std::uint64_t bytes, const size::FileSize& options) const;

  std::string code(Lang lang) const;
  std::string name(Lang lang) const;
  std::optional<Lang> from_code(std::string_view code) const;
  std::optional<Lang> match_tag(std::string_view tag) const;
  Lang system_lang() const;
  std::vector<Lang> languages() const;

  std::size_t forms(Lang lang) const;
  const std::vector<std::uint32_t>& fallbacks(Lang lang) const;
  std::optional<PluralRules> plural_rules(Lang lang) const;
  // The parsed catalog of a catalog language (parsing it now on first use); null otherwise.
  const ParsedCatalog* parsed(Lang lang) const;

 private:
  struct Locale;
  I18n();
  const Locale* locale(Lang lang) const;

  std::vector<std::unique_ptr<Locale>> locales_;
  SystemSources sources_;
  mutable std::mutex pseudo_mutex_;
  mutable std::map<std::string, std::string, std::less<>> pseudo_texts_;
  mutable std::once_flag system_once_;
  mutable Lang system_{};
  mutable std::shared_mutex format_mutex_;
  mutable std::shared_ptr<const format::Format> format_;
};

struct I18n::Created {
  std::unique_ptr<I18n> i18n;
  std::vector<std::string> warnings;
};

// Builds the parsed catalog of one language from its two texts.
ParsedCatalog build_catalog(std::string_view code, std::string_view common, std::string_view app,
                            std::size_t forms);

}  // namespace vetra_i18n
