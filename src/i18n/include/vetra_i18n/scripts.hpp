#pragma once
// Writing systems of a language tag and its direction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vetra_i18n::scripts {

enum class Script : std::uint8_t {
  Arab, Armn, Beng, Cyrl, Deva, Ethi, Geor, Grek, Gujr, Guru, Hang, Hani, Hebr, Hira, Kana,
  Khmr, Knda, Laoo, Latn, Mlym, Mong, Mymr, Orya, Sinh, Syrc, Taml, Telu, Thaa, Thai, Tibt,
};

struct Subtags {
  std::string language;               // lower case, may be empty
  std::optional<std::string> script;  // four letters, lower case
  std::optional<std::string> region;  // two letters or three digits, lower case
  static Subtags parse(std::string_view tag);
};

// The script implied by a language and a two-letter region ("sr", "me" -> "latn").
std::optional<std::string_view> region_script(std::string_view language, std::string_view region);
// The scripts of a four-letter script subtag ("jpan" -> hani, hira, kana).
std::optional<std::vector<Script>> subtag_scripts(std::string_view subtag);
// The scripts of a tag, never empty; the first decides the direction.
std::vector<Script> scripts(std::string_view tag);
// Whether text of the tag runs right to left.
bool direction(std::string_view tag);
bool is_rtl_script(Script script);

}  // namespace vetra_i18n::scripts
