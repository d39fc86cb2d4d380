/*
 * Keeps a table of locales and answers translation, plural, unit and language-choice requests from
 * it. make fills the table once: index 0 is English, index 1 the pseudo locale, and embedded
 * catalogs follow, so a Lang is an index into it. Catalog text is parsed on the first lookup that
 * needs it and then kept, which is why const methods rely on once_flags and mutexes. A lookup
 * walks the locale's fallbacks and ends with the caller's English text, so a missing translation
 * is no error.
 */
#include "vetra_i18n/i18n.hpp"

#include <algorithm>

#include "utf8.hpp"
#include "vetra_i18n/bidi.hpp"

namespace vetra_i18n {

namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}
LogSink& sink() {
  static LogSink value;
  return value;
}

// The sink runs while the mutex is held, so it must not call set_log_sink or log a warning itself.
// An empty sink drops the message.
void log_warning(std::string_view message) {
  std::lock_guard lock(sink_mutex());
  if (sink()) sink()("vetra_i18n", message);
}

constexpr std::string_view ID_PREFIX = "@id\tlanguage.name\t";

}  // namespace

void set_log_sink(LogSink value) {
  std::lock_guard lock(sink_mutex());
  sink() = std::move(value);
}

// common and app are views, so the catalog text given to make must outlive the I18n object. The
// mutable members are caches, each filled under its own once_flag.
struct I18n::Locale {
  std::string_view common;
  std::string_view app;
  std::string code;
  std::vector<std::uint32_t> fallbacks;
  std::optional<PluralRules> plural;
  std::size_t forms = 1;
  bool listed = false;
  mutable std::once_flag parsed_once;
  mutable std::unique_ptr<ParsedCatalog> parsed;
  mutable std::once_flag name_once;
  mutable std::optional<std::string> native_name;
};

I18n::I18n() = default;
I18n::~I18n() = default;

// Parses common first and app second into one result, so an app row replaces a common row with the
// same context and source. Message rows also stay in rows, next to their entry in messages or
// templates.
ParsedCatalog build_catalog(std::string_view code, std::string_view common, std::string_view app,
                            std::size_t forms) {
  ParsedCatalog result;
  for (const auto& [which, text] : {std::pair{std::string_view("common"), common}, std::pair{std::string_view("app"), app}}) {
    catalog::Parsed parsed = catalog::parse(text, forms);
    for (const std::string& warning : parsed.warnings)
      result.warnings.push_back(std::string(code) + "/" + std::string(which) + ": " + warning);
    for (catalog::Entry& entry : parsed.entries) {
      if (entry.context == "@msg") {
        if (auto item = message::Template::parse(entry.source, {entry.translation}, false)) {
          // A pattern without holes is found by exact text instead of matching. The key is the
          // unescaped text: the source "{{x}}" is stored as "{x}".
          if (item->pieces.size() == 1 && std::holds_alternative<message::Literal>(item->pieces.front())) {
            result.messages[std::get<message::Literal>(item->pieces.front()).text] = entry.translation;
          } else {
            message::insert_template(result.templates, std::move(*item));
          }
        }
      } else if (entry.context == "@msgplural") {
        // Each half of the source becomes its own template and carries all the forms, so "{n}
        // file|{n} files" gives two templates that lead to the same translations.
        std::vector<std::string> translated;
        for (std::string_view form : utf8::split(entry.translation, "|")) translated.emplace_back(form);
        for (std::string_view part : utf8::split(entry.source, "|"))
          if (auto item = message::Template::parse(part, translated, true))
            message::insert_template(result.templates, std::move(*item));
      }
      // This comes last because it moves out the translation that the branches above still read.
      result.rows[entry.context][entry.source] = std::move(entry.translation);
    }
  }
  message::sort_templates(result.templates);
  for (const std::string& warning : result.warnings) log_warning("translation catalog: " + warning + "; row skipped");
  return result;
}

I18n::Created I18n::make(std::span<const CatalogRecord> catalogs, std::span<const std::string_view> listed,
                         SystemSources sources) {
  std::unique_ptr<I18n> object(new I18n());
  object->sources_ = std::move(sources);
  std::vector<std::string> warnings;
  // These two take indexes 0 and 1, which other methods test for directly. A catalog that uses
  // either code is refused below as already taken.
  for (const char* code : {"en", "pseudo"}) {
    auto locale = std::make_unique<Locale>();
    locale->code = code;
    object->locales_.push_back(std::move(locale));
  }
  for (const CatalogRecord& record : catalogs) {
    std::string code = utf8::lower(record.code);
    const bool taken = std::any_of(object->locales_.begin(), object->locales_.end(),
                                   [&](const auto& locale) { return locale->code == code; });
    // The first catalog with a code wins. Codes are thus unique, and searches can stop at the
    // first match.
    if (taken) {
      warnings.push_back(code + ": reserved or embedded twice; skipped");
      continue;
    }
    auto locale = std::make_unique<Locale>();
    locale->common = record.common;
    locale->app = record.app;
    locale->plural = negotiation::plural_rules(code);
    if (!locale->plural) {
      warnings.push_back(code + ": no plural rules; plurals show in English");
      locale->forms = 1;
    } else {
      locale->forms = locale->plural->categories().size();
    }
    locale->listed = std::any_of(listed.begin(), listed.end(), [&](std::string_view l) { return utf8::iequals(l, code); });
    locale->code = std::move(code);
    object->locales_.push_back(std::move(locale));
  }
  auto& locales = object->locales_;
  // The list starts with the locale itself and adds its parent only if the last subtag is a
  // territory: "de-at" falls back to "de", but "zh-hant" not to "zh", which may be in another
  // script. English and pseudo keep an empty list and so yield the source text.
  for (std::uint32_t i = 2; i < locales.size(); ++i) {
    Locale& locale = *locales[i];
    locale.fallbacks.push_back(i);
    const std::size_t dash = locale.code.rfind('-');
    if (dash == std::string::npos) continue;
    const std::string_view subtag = std::string_view(locale.code).substr(dash + 1);
    if (!region::is_territory(subtag)) continue;
    const std::string_view parent = std::string_view(locale.code).substr(0, dash);
    for (std::uint32_t j = 2; j < locales.size(); ++j) {
      if (j != i && locales[j]->code == parent) {
        locale.fallbacks.push_back(j);
        break;
      }
    }
  }
  return Created{std::move(object), std::move(warnings)};
}

const I18n::Locale* I18n::locale(Lang lang) const {
  return lang.index < locales_.size() ? locales_[lang.index].get() : nullptr;
}

// call_once makes concurrent first lookups wait for a single parse. The catalog isn't changed
// afterwards, so views into it last as long as this object. English, pseudo and unknown indexes
// give null.
const ParsedCatalog* I18n::parsed(Lang lang) const {
  const Locale* l = locale(lang);
  if (!l || lang.index < 2) return nullptr;
  std::call_once(l->parsed_once, [&] {
    l->parsed = std::make_unique<ParsedCatalog>(build_catalog(l->code, l->common, l->app, l->forms));
  });
  return l->parsed.get();
}

std::optional<std::string_view> I18n::find(Lang lang, std::span<const Key> keys) const {
  const Locale* l = locale(lang);
  if (!l) return std::nullopt;
  // Locales form the outer loop: tc for "pt-br" tries the context and then the plain key there
  // before it turns to "pt". A closer locale thus beats a closer context.
  for (std::uint32_t index : l->fallbacks) {
    const ParsedCatalog* catalog = parsed(Lang{index});
    if (!catalog) continue;
    for (const auto& [context, source] : keys) {
      const auto rows = catalog->rows.find(context);
      if (rows == catalog->rows.end()) continue;
      const auto row = rows->second.find(source);
      if (row != rows->second.end()) return std::string_view(row->second);
    }
  }
  return std::nullopt;
}

// The cache owns the marked string, which is what allows a view to be returned. Entries must stay
// while callers may hold such views, so it grows with each distinct text.
std::string_view I18n::mark(std::string_view text) const {
  std::lock_guard lock(pseudo_mutex_);
  if (auto it = pseudo_texts_.find(text); it != pseudo_texts_.end()) return it->second;
  return pseudo_texts_.emplace(std::string(text), negotiation::marked(text)).first->second;
}

std::string_view I18n::t(Lang lang, std::string_view text) const {
  if (lang == PSEUDO) return mark(text);
  const Key key{"", text};
  // Without a translation the caller's own view comes back, so the result must not be used after
  // text is gone.
  return find(lang, std::span(&key, 1)).value_or(text);
}

std::string_view I18n::tc(Lang lang, std::string_view context, std::string_view text) const {
  if (lang == PSEUDO) return mark(text);
  const Key keys[] = {{context, text}, {"", text}};
  return find(lang, keys).value_or(text);
}

std::string I18n::plural(Lang lang, std::optional<std::uint64_t> operands, bool is_one, std::string_view number,
                         std::string_view one, std::string_view other) const {
  const std::string key = std::string(one) + "|" + std::string(other);
  std::optional<std::string_view> form;
  if (const Locale* l = locale(lang)) {
    // This can't go through find, because each fallback picks the form by its own plural rules and
    // category order.
    for (std::uint32_t index : l->fallbacks) {
      const Locale* candidate = locale(Lang{index});
      const ParsedCatalog* catalog = parsed(Lang{index});
      if (!candidate || !catalog || !candidate->plural) continue;
      const auto rows = catalog->rows.find(std::string_view("@plural"));
      if (rows == catalog->rows.end()) continue;
      const auto row = rows->second.find(key);
      if (row == rows->second.end()) continue;
      const Category category = operands ? candidate->plural->category(*operands) : Category::Other;
      const auto& categories = candidate->plural->categories();
      auto at = std::find(categories.begin(), categories.end(), category);
      // Positions follow the category list built by plural_rules. For Polish that is one, few,
      // many, so 5 gives many and the third form. Without operands the category is Other, which
      // that list lacks, so few is taken; a list without few uses its last form.
      if (at == categories.end()) at = std::find(categories.begin(), categories.end(), Category::Few);
      const std::size_t position =
          at == categories.end() ? categories.size() - 1 : static_cast<std::size_t>(at - categories.begin());
      const auto forms = utf8::split(row->second, "|");
      if (position >= forms.size()) continue;
      form = forms[position];
      break;
    }
  }
  const std::string_view chosen = form ? *form : (is_one ? one : other);
  const std::string wrapped = bidi::wrap(bidi::LRI, number);
  const Pair pair{"n", wrapped};
  std::string result = fill(chosen, Pairs(&pair, 1), true, false);
  // Pseudo has no fallbacks, so this is the filled English form; marking it now puts the number
  // inside the marks too.
  if (lang == PSEUDO) return negotiation::marked(result);
  return result;
}

std::string I18n::trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other) const {
  const std::string number = format()->write(format::Decimal::of(n));
  return plural(lang, n, n == 1, number, one, other);
}

std::shared_ptr<const format::Format> I18n::format() const {
  {
    std::shared_lock lock(format_mutex_);
    if (format_) return format_;
  }
  // Another thread may have created the format between the two locks, hence the second test.
  // sources_.region runs under the exclusive lock and must not call back into format.
  std::unique_lock lock(format_mutex_);
  if (!format_) {
    const region::Region region = sources_.region ? sources_.region() : region::Region::system();
    format_ = std::make_shared<const format::Format>(region, false);
  }
  return format_;
}

std::string I18n::file_size(Lang lang, std::uint64_t bytes, const size::FileSize& options) const {
  const size::FileSize::Parts parts = options.parts(bytes);
  if (parts.unit == 0 && !options.short_bytes) return trn(lang, bytes, "{n} byte", "{n} bytes");
  const std::string_view english = options.unit_template(parts.unit);
  std::string_view unit = english;
  if (lang == PSEUDO) {
    unit = mark(english);
  } else {
    const Key key{"unit", english};
    unit = find(lang, std::span(&key, 1)).value_or(english);
  }
  return size::FileSize::render(parts, *format(), unit);
}

std::string I18n::code(Lang lang) const {
  const Locale* l = locale(lang);
  return l ? l->code : "en";
}

// Scans the raw text for one row, so listing languages doesn't parse whole catalogs. app is read
// before common to keep the precedence of build_catalog. Without a usable row the code serves as
// the name.
std::string I18n::name(Lang lang) const {
  const Locale* l = locale(lang);
  if (!l) return "en";
  if (lang == ENGLISH) return "English";
  if (lang == PSEUDO) return l->code;
  std::call_once(l->name_once, [&] {
    for (std::string_view text : {l->app, l->common}) {
      // A byte order mark would hide a name row on the first line from the prefix test.
      if (text.size() >= 3 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      std::size_t start = 0;
      while (start < text.size() && !l->native_name) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(ID_PREFIX)) continue;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto row = catalog::parse_row(line, l->forms)) l->native_name = row->translation;
      }
      if (l->native_name) break;
    }
  });
  return l->native_name ? *l->native_name : l->code;
}

// Letter case doesn't matter, but pseudo and unlisted catalogs give no result although they are in
// the table.
std::optional<Lang> I18n::from_code(std::string_view code) const {
  for (std::uint32_t i = 0; i < locales_.size(); ++i) {
    if (!utf8::iequals(locales_[i]->code, code)) continue;
    if (i == 0) return ENGLISH;
    if (i == 1 || !locales_[i]->listed) return std::nullopt;
    return Lang{i};
  }
  return std::nullopt;
}

std::optional<Lang> I18n::match_tag(std::string_view tag) const {
  const std::vector<std::string> list = negotiation::candidates(tag);
  if (list.empty()) return std::nullopt;
  if (list.front() == "c" || list.front() == "posix") return ENGLISH;
  // Candidates run from most to least wanted, and the first that names English or a listed locale
  // wins. With "pt-br" listed but not "pt", the tag "pt" still gives "pt-br", its second
  // candidate.
  for (const std::string& candidate : list) {
    if (candidate == "pseudo") continue;
    for (std::uint32_t i = 0; i < locales_.size(); ++i) {
      if (!utf8::iequals(locales_[i]->code, candidate)) continue;
      if (i == 0 || (i >= 2 && locales_[i]->listed)) return Lang{i};
      break;
    }
  }
  return std::nullopt;
}

Lang I18n::system_lang() const {
  std::call_once(system_once_, [&] {
    const std::vector<std::string> preferred = sources_.preferred_languages
                                                   ? sources_.preferred_languages()
                                                   : negotiation::preferred_languages(process_environment());
    system_ = ENGLISH;
    for (const std::string& tag : preferred) {
      if (auto lang = match_tag(tag)) {
        system_ = *lang;
        break;
      }
    }
  });
  return system_;
}

std::vector<Lang> I18n::languages() const {
  std::vector<Lang> result;
  for (std::uint32_t i = 2; i < locales_.size(); ++i)
    if (locales_[i]->listed) result.push_back(Lang{i});
  std::sort(result.begin(), result.end(),
            [&](Lang a, Lang b) { return locales_[a.index]->code < locales_[b.index]->code; });
  result.insert(result.begin(), ENGLISH);
  return result;
}

std::size_t I18n::forms(Lang lang) const {
  const Locale* l = locale(lang);
  return l ? l->forms : 1;
}

const std::vector<std::uint32_t>& I18n::fallbacks(Lang lang) const {
  // The function returns a reference, so unknown indexes need an empty list that outlives the
  // call.
  static const std::vector<std::uint32_t> none;
  const Locale* l = locale(lang);
  return l ? l->fallbacks : none;
}

std::optional<PluralRules> I18n::plural_rules(Lang lang) const {
  const Locale* l = locale(lang);
  return l ? l->plural : std::nullopt;
}

}  // namespace vetra_i18n
