// The localization glue: the process's one localization object and the user's choice of language.
#include "wrenharbor_core/i18n.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "vetra_i18n/fold.hpp"
#include "vetra_i18n/scripts.hpp"

namespace wrenharbor_core::i18n {

namespace {

// Guards pending_sources() and built together; both may be touched only while it is held.
std::mutex& sources_mutex() {
  static std::mutex mutex;
  return mutex;
}
vetra_i18n::SystemSources& pending_sources() {
  static vetra_i18n::SystemSources sources;
  return sources;
}
std::once_flag& built_once() {
  static std::once_flag once;
  return once;
}
bool built = false;
// Never destroyed: worker threads that still run while the process exits go on translating.
const vetra_i18n::I18n* I18N = nullptr;

// Function-local so that translations made during static initialisation find it ready, and
// never destroyed for the same reason as I18N.
std::shared_mutex& selected_lock() {
  static auto* lock = new std::shared_mutex;
  return *lock;
}
// Guarded by selected_lock(). No value means that the process follows the system language.
std::optional<Lang> SELECTED;
// Overrides SELECTED for the current thread alone and therefore needs no lock.
thread_local std::optional<Lang> THREAD;

// Builds the object on the first call from any thread; callers that arrive meanwhile wait in
// call_once until I18N is set. The block must not call get() again, directly or through t(), or it
// would wait for itself.
const vetra_i18n::I18n& get() {
  std::call_once(built_once(), [] {
    std::vector<std::string_view> codes;
    for (const CatalogText& record : CATALOGS) codes.push_back(record.code);
    vetra_i18n::SystemSources sources;
    {
      // Taking the sources and setting built under one lock leaves no gap: a concurrent
      // use_system_sources() either stores its sources before this copy or is told false.
      std::lock_guard lock(sources_mutex());
      sources = pending_sources();
      built = true;
    }
    auto created = vetra_i18n::I18n::make(CATALOGS, codes, std::move(sources));
    for (const std::string& warning : created.warnings) print_error_line("Translations: " + warning);
    I18N = created.i18n.release();
  });
  return *I18N;
}

vetra_i18n::Pairs view(Pairs pairs) { return vetra_i18n::Pairs(pairs.begin(), pairs.size()); }

}  // namespace

const vetra_i18n::I18n& object() { return get(); }

void print_error_line(std::string_view text) {
  // Text and newline go out in one fwrite, so lines from several threads do not mix within a line.
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Works only before the first translation or language query, since these build the object; from
// then on it changes nothing and returns false.
bool use_system_sources(vetra_i18n::SystemSources sources) {
  std::lock_guard lock(sources_mutex());
  if (built) return false;
  pending_sources() = std::move(sources);
  return true;
}

Lang system_language() { return get().system_lang(); }

// The thread's own language wins over the process-wide choice, and that over the system's. The
// shared lock ends before system_language() is asked.
Lang language() {
  if (THREAD) return *THREAD;
  {
    std::shared_lock lock(selected_lock());
    if (SELECTED) return *SELECTED;
  }
  return system_language();
}

void set_thread_language(std::optional<Lang> lang) { THREAD = lang; }

void set_language(std::string_view code) {
  std::optional<Lang> choice;
  // The code is looked up before the lock is taken, so readers in language() are not held up by a
  // first build. An empty code clears the choice.
  if (!code.empty()) choice = get().from_code(code);
  std::unique_lock lock(selected_lock());
  SELECTED = choice;
}

// Reports only the process-wide choice, not a thread's override; an empty string means the system
// language is followed.
std::string selected() {
  std::optional<Lang> choice;
  {
    std::shared_lock lock(selected_lock());
    choice = SELECTED;
  }
  return choice ? get().code(*choice) : std::string();
}

std::string_view t(std::string_view text) {
  const auto& i18n = get();
  return i18n.t(language(), text);
}

std::string_view tc(std::string_view context, std::string_view text) {
  const auto& i18n = get();
  return i18n.tc(language(), context, text);
}

std::string tf(std::string_view text, Pairs pairs) { return vetra_i18n::fmt(t(text), view(pairs)); }

std::string tn(std::uint64_t n, std::string_view one, std::string_view other) {
  const auto& i18n = get();
  return i18n.trn(language(), n, one, other);
}

std::string tnf(std::uint64_t n, std::string_view one, std::string_view other, Pairs pairs) {
  return vetra_i18n::fmt(tn(n, one, other), view(pairs));
}

std::string bytes(std::uint64_t count) {
  const auto& i18n = get();
  vetra_i18n::size::FileSize options;  // base 1024, B to TB, one decimal from KB, "{n} B"
  return i18n.file_size(language(), count, options);
}

std::string integer(std::uint64_t number) { return get().format()->write(vetra_i18n::format::Decimal::of(number)); }

bool is_rtl() {
  const auto& i18n = get();
  return vetra_i18n::scripts::direction(i18n.code(language()));
}

std::string name(Lang lang) { return get().name(lang); }

std::vector<std::pair<std::string, std::string>> languages() {
  const auto& i18n = get();
  // The folding is fixed to "en", so the order of the list does not change with the selected
  // language.
  const vetra_i18n::fold::Folder folder("en");
  struct Item {
    std::string key;
    std::pair<std::string, std::string> entry;
  };
  std::vector<Item> items;
  for (Lang lang : i18n.languages()) {
    std::string native = name(lang);
    // Braced initialisers are evaluated from left to right: the key is taken from native before
    // native is moved away.
    items.push_back({folder.key(native), {i18n.code(lang), std::move(native)}});
  }
  // Names with equal keys keep the order in which i18n.languages() gave them.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  std::vector<std::pair<std::string, std::string>> result;
  for (Item& item : items) result.push_back(std::move(item.entry));
  return result;
}

}  // namespace wrenharbor_core::i18n
