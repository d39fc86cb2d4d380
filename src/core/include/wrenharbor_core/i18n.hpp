#pragma once
// The doorway through which every user-visible text of the system is translated.
// Texts are the exact English source text, given as a string literal at the call site
// (the catalog test finds them there): t("Accounts"), tc("heading", "Sync"),
// tf("cannot read {file}", {{"file", path}}), tn(n, "{n} file", "{n} files").
//
// Translated texts are data, never a format string: print or draw them unformatted
// (std::cout << text, a label's plain-text call, never printf(text) or fmt::format(text)).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vetra_i18n/i18n.hpp"

namespace wrenharbor_core::i18n {

using Pair = std::pair<std::string_view, std::string_view>;
using Pairs = std::initializer_list<Pair>;
using Lang = vetra_i18n::Lang;
using CatalogText = vetra_i18n::CatalogRecord;

// The embedded catalogs (code, "common" text, "app" text), sorted by code.
extern const std::array<CatalogText, 16> CATALOGS;

std::string_view t(std::string_view text);
std::string_view tc(std::string_view context, std::string_view text);
std::string tf(std::string_view text, Pairs pairs);
std::string tn(std::uint64_t n, std::string_view one, std::string_view other);
std::string tnf(std::uint64_t n, std::string_view one, std::string_view other, Pairs pairs);
std::string bytes(std::uint64_t count);
std::string integer(std::uint64_t number);

// Whether the current language is written right to left.
bool is_rtl();
// The current language: this thread's choice, else the user's choice, else the system's.
Lang language();
// The language negotiated from the system's preferred languages, computed once.
Lang system_language();
// The code of the user's choice ("de", "pt-br", "en"), or "" while the system is followed.
std::string selected();
// Chooses the language by catalog code; "" or a code that names no language follows the system.
void set_language(std::string_view code);
// The language's name in itself ("English", "Deutsch").
std::string name(Lang lang);
// The choices of the language menu: (code, native name), sorted by the folded name.
std::vector<std::pair<std::string, std::string>> languages();

// Writes the text and a line end to standard error byte for byte, never through a format string
// (start-up problems such as "Translations: …" and "No tray icon: …").
void print_error_line(std::string_view text);

// A language for the calling thread only, taking precedence over the user's choice; none clears it.
void set_thread_language(std::optional<Lang> lang);
// The process's localization object, built on first use.
const vetra_i18n::I18n& object();
// Replaces where the system's preferred languages and regional format are read from.
// Takes effect only before the first translation (the object is built once); returns whether it did.
bool use_system_sources(vetra_i18n::SystemSources sources);

}  // namespace wrenharbor_core::i18n
