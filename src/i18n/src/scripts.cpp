/*
 * Works out which scripts a language tag's text is written in, and whether it reads right to left.
 * Subtags::parse() lower-cases the tag and cuts it into language, script and region. scripts()
 * then tries the written script, the one implied by language and region, the language's usual
 * scripts and finally Latin. Table keys are lower case and compared exactly, so the lookups depend
 * on that lower-casing.
 */
#include "vetra_i18n/scripts.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "utf8.hpp"

namespace vetra_i18n::scripts {

namespace {

using S = Script;

// A language can have several rows, one per script, so a lookup must match language and region
// together: az gives arab for iq but cyrl for ru.
struct Implied {
  std::string_view language;
  std::vector<std::string_view> regions;
  std::string_view script;
};

// Built on the first call. The zh and yue rows tell hant from hans for region_script(), although
// scripts() turns both into S::Hani.
const std::array<Implied, 18>& implied_table() {
  static const std::array<Implied, 18> table{{
      {"az", {"iq", "ir"}, "arab"},
      {"az", {"ru"}, "cyrl"},
      {"ha", {"cm", "sd"}, "arab"},
      {"kk", {"af", "cn", "ir", "mn"}, "arab"},
      {"ku", {"iq", "ir", "lb"}, "arab"},
      {"ku", {"am", "az", "ge", "tm"}, "cyrl"},
      {"ky", {"cn"}, "arab"},
      {"ky", {"tr"}, "latn"},
      {"ms", {"cc"}, "arab"},
      {"pa", {"pk"}, "arab"},
      {"tg", {"pk"}, "arab"},
      {"uz", {"af"}, "arab"},
      {"uz", {"cn"}, "cyrl"},
      {"ug", {"kz", "mn"}, "cyrl"},
      {"sr", {"me", "ro", "tr"}, "latn"},
      {"sd", {"in"}, "deva"},
      {"yue", {"cn"}, "hans"},
      {"zh", {"au", "bn", "gb", "gf", "hk", "id", "mo", "pa", "pf", "ph", "sr", "th", "tw", "us", "vn"}, "hant"},
  }};
  return table;
}

struct Named {
  std::string_view name;
  Script script;
};
constexpr std::array<Named, 27> SINGLE{{
    {"arab", S::Arab}, {"armn", S::Armn}, {"beng", S::Beng}, {"cyrl", S::Cyrl}, {"deva", S::Deva},
    {"ethi", S::Ethi}, {"geor", S::Geor}, {"grek", S::Grek}, {"gujr", S::Gujr}, {"guru", S::Guru},
    {"hang", S::Hang}, {"hebr", S::Hebr}, {"khmr", S::Khmr}, {"knda", S::Knda}, {"laoo", S::Laoo},
    {"latn", S::Latn}, {"mlym", S::Mlym}, {"mong", S::Mong}, {"mymr", S::Mymr}, {"orya", S::Orya},
    {"sinh", S::Sinh}, {"syrc", S::Syrc}, {"taml", S::Taml}, {"telu", S::Telu}, {"thaa", S::Thaa},
    {"thai", S::Thai}, {"tibt", S::Tibt},
}};

// The scripts list must not be empty, and its order matters, because direction() looks at the
// first entry alone.
struct Defaults {
  std::vector<Script> scripts;
  std::vector<std::string_view> languages;
};

// A language without a row, such as az, gets Latin from the fallback in scripts().
const std::array<Defaults, 27>& default_table() {
  static const std::array<Defaults, 27> table{{
      {{S::Hani, S::Hira, S::Kana}, {"ja"}},
      {{S::Hang, S::Hani}, {"ko"}},
      {{S::Hani}, {"zh", "yue", "wuu"}},
      {{S::Cyrl}, {"be", "bg", "ba", "ce", "cv", "kk", "ky", "mk", "mn", "ru", "sr", "tg", "tt", "uk", "sah"}},
      {{S::Grek}, {"el"}},
      {{S::Arab}, {"ar", "fa", "ks", "ps", "sd", "ug", "ur", "ckb"}},
      {{S::Hebr}, {"he", "yi"}},
      {{S::Thaa}, {"dv"}},
      {{S::Geor}, {"ka"}},
      {{S::Armn}, {"hy"}},
      {{S::Deva}, {"hi", "mr", "ne", "sa", "kok", "mai", "bho"}},
      {{S::Beng}, {"bn", "as", "mni"}},
      {{S::Guru}, {"pa"}},
      {{S::Gujr}, {"gu"}},
      {{S::Orya}, {"or"}},
      {{S::Taml}, {"ta"}},
      {{S::Telu}, {"te"}},
      {{S::Knda}, {"kn"}},
      {{S::Mlym}, {"ml"}},
      {{S::Sinh}, {"si"}},
      {{S::Thai}, {"th"}},
      {{S::Laoo}, {"lo"}},
      {{S::Khmr}, {"km"}},
      {{S::Mymr}, {"my"}},
      {{S::Ethi}, {"am", "ti"}},
      {{S::Tibt}, {"bo", "dz"}},
      {{S::Syrc}, {"syr"}},
  }};
  return table;
}

}  // namespace

Subtags Subtags::parse(std::string_view tag) {
  Subtags result;
  const std::string lower = utf8::lower(utf8::trim(tag));
  // Drops encoding and modifier: sr_rs.utf-8@latin leaves sr_rs. A missing mark gives npos, the
  // largest value, so min picks whichever mark comes first, and with neither the whole tag stays.
  std::string base = lower.substr(0, std::min(lower.find('@'), lower.find('.')));
  std::replace(base.begin(), base.end(), '_', '-');
  std::vector<std::string> pieces;
  // Empty pieces from doubled or outer hyphens are dropped. After the last piece start becomes
  // size() + 1, which ends the loop.
  for (std::size_t start = 0; start <= base.size();) {
    std::size_t end = base.find('-', start);
    if (end == std::string::npos) end = base.size();
    if (end > start) pieces.push_back(base.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.empty()) return result;
  result.language = pieces[0];
  // With a one-character first piece, as in x-foo, the remaining pieces are not read as script or
  // region.
  if (result.language.size() == 1) return result;
  // Searches lower because base has already lost the modifier. Being set before the loop, this
  // script wins over a script piece in the tag.
  if (const std::size_t at = lower.find('@'); at != std::string::npos) {
    const std::string_view modifier = std::string_view(lower).substr(at + 1);
    if (modifier == "cyrillic") result.script = "cyrl";
    if (modifier == "latin") result.script = "latn";
  }
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    // A single character opens an extension or private-use part, whose pieces could otherwise pass
    // for a script or region.
    if (piece.size() == 1) break;
    // The region ends the scan, so a script counts only in front of it: zh-hant-tw gives hant and
    // tw.
    if ((piece.size() == 2 && utf8::all_alpha(piece)) || (piece.size() == 3 && utf8::all_digit(piece))) {
      result.region = piece;
      break;
    }
    if (piece.size() == 4 && utf8::all_alpha(piece) && !result.script) result.script = piece;
  }
  return result;
}

// Expects lower-case arguments. A numeric region such as 419 has no implied script. The returned
// view refers to a string literal, so it stays valid after the call.
std::optional<std::string_view> region_script(std::string_view language, std::string_view region) {
  if (region.size() != 2 || !utf8::all_alpha(region)) return std::nullopt;
  for (const auto& row : implied_table())
    if (row.language == language && std::find(row.regions.begin(), row.regions.end(), region) != row.regions.end())
      return row.script;
  return std::nullopt;
}

// One subtag can stand for several scripts, as jpan does. An unknown subtag gives nullopt, which
// lets scripts() move on to its next source.
std::optional<std::vector<Script>> subtag_scripts(std::string_view subtag) {
  if (subtag == "hans" || subtag == "hant" || subtag == "hani") return std::vector<Script>{S::Hani};
  if (subtag == "jpan") return std::vector<Script>{S::Hani, S::Hira, S::Kana};
  if (subtag == "kore") return std::vector<Script>{S::Hang, S::Hani};
  for (const auto& row : SINGLE)
    if (row.name == subtag) return std::vector<Script>{row.script};
  return std::nullopt;
}

// An unknown script is passed over rather than reported: pa-zzzz-pk falls through to the region
// and gives Arab. The result holds at least one script on every path.
std::vector<Script> scripts(std::string_view tag) {
  const Subtags subtags = Subtags::parse(tag);
  if (subtags.script)
    if (auto known = subtag_scripts(*subtags.script)) return *known;
  if (subtags.region)
    if (auto implied = region_script(subtags.language, *subtags.region))
      if (auto known = subtag_scripts(*implied)) return *known;
  for (const auto& row : default_table())
    if (std::find(row.languages.begin(), row.languages.end(), subtags.language) != row.languages.end())
      return row.scripts;
  return {S::Latn};
}

bool is_rtl_script(Script script) {
  return script == S::Arab || script == S::Hebr || script == S::Syrc || script == S::Thaa;
}

// True means right to left. The first script is enough, because the right-to-left scripts stand
// alone in their lists.
bool direction(std::string_view tag) { return is_rtl_script(scripts(tag).front()); }

}  // namespace vetra_i18n::scripts
