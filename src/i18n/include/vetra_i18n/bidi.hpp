#pragma once
// Unicode bidirectional isolation of inserted values.
#include <string>
#include <string_view>

namespace vetra_i18n::bidi {

inline constexpr char32_t LRI = 0x2066;
inline constexpr char32_t RLI = 0x2067;
inline constexpr char32_t FSI = 0x2068;
inline constexpr char32_t PDI = 0x2069;
inline constexpr char32_t LRE = 0x202A;
inline constexpr char32_t RLE = 0x202B;
inline constexpr char32_t PDF = 0x202C;
inline constexpr char32_t LRO = 0x202D;
inline constexpr char32_t RLO = 0x202E;

// The initiator, the text with its embeddings, overrides and isolates balanced, and a PDI.
std::string wrap(char32_t initiator, std::string_view text);

// Whether the text holds a strong right-to-left character (bidi class R or AL).
bool has_rtl(std::string_view text);

// Whether the value holds a bidirectional control or mark, not counting the outer
// isolate of a value that is one isolate.
bool has_bidi_control(std::string_view value);

// Whether the text begins with an isolate initiator whose matching PDI is its last character.
bool is_one_isolate(std::string_view text);

}  // namespace vetra_i18n::bidi
