#pragma once
// The Lucide glyphs the window draws, by glyph name, as UTF-8 text. They sit at private-use
// code points of the embedded icon font and are drawn in the font family "icons". `ALL` lists
// every one: the font atlas holds only these icons, so a glyph missing here is not drawn.

#include <array>
#include <string_view>

namespace wrenharbor::icons {

struct Glyph {
  std::string_view name;
  char16_t code;
};

inline constexpr std::array<Glyph, 38> ALL{{
    {"activity", 0xE038},       {"chevron-down", 0xE06D},   {"chevron-left", 0xE06E},
    {"chevron-right", 0xE06F},  {"cloud", 0xE088},          {"copy", 0xE09E},
    {"download", 0xE0B2},       {"external-link", 0xE0B9},  {"folder", 0xE0D7},
    {"folder-plus", 0xE0D9},    {"house", 0xE0F5},          {"info", 0xE0F9},
    {"languages", 0xE0FE},      {"layout-grid", 0xE0FF},    {"lock", 0xE10B},
    {"log-out", 0xE10E},        {"moon", 0xE11E},           {"plus", 0xE13D},
    {"refresh-cw", 0xE145},     {"settings", 0xE154},       {"sun", 0xE178},
    {"trash-2", 0xE18E},        {"triangle-alert", 0xE193}, {"upload", 0xE19E},
    {"laptop", 0xE1CD},         {"circle-check", 0xE226},   {"folder-open", 0xE247},
    {"sun-moon", 0xE2B2},       {"folder-check", 0xE32E},   {"list-restart", 0xE452},
    {"circle-user", 0xE461},    {"key-round", 0xE4A3},      {"cloud-alert", 0xE633},
    {"cloud-check", 0xE66E},    {"check", 0xE06C},          {"x", 0xE1B2},
    {"search", 0xE151},         {"chevron-up", 0xE070},
}};

inline constexpr std::string_view ACTIVITY = "\uE038";
inline constexpr std::string_view CHEVRON_DOWN = "\uE06D";
inline constexpr std::string_view CHEVRON_LEFT = "\uE06E";
inline constexpr std::string_view CHEVRON_RIGHT = "\uE06F";
inline constexpr std::string_view CLOUD = "\uE088";
inline constexpr std::string_view COPY = "\uE09E";
inline constexpr std::string_view DOWNLOAD = "\uE0B2";
inline constexpr std::string_view EXTERNAL_LINK = "\uE0B9";
inline constexpr std::string_view FOLDER = "\uE0D7";
inline constexpr std::string_view FOLDER_PLUS = "\uE0D9";
inline constexpr std::string_view HOUSE = "\uE0F5";
inline constexpr std::string_view INFO = "\uE0F9";
inline constexpr std::string_view LANGUAGES = "\uE0FE";
inline constexpr std::string_view LAYOUT_GRID = "\uE0FF";
inline constexpr std::string_view LOCK = "\uE10B";
inline constexpr std::string_view LOG_OUT = "\uE10E";
inline constexpr std::string_view MOON = "\uE11E";
inline constexpr std::string_view PLUS = "\uE13D";
inline constexpr std::string_view REFRESH_CW = "\uE145";
inline constexpr std::string_view SETTINGS = "\uE154";
inline constexpr std::string_view SUN = "\uE178";
inline constexpr std::string_view TRASH_2 = "\uE18E";
inline constexpr std::string_view TRIANGLE_ALERT = "\uE193";
inline constexpr std::string_view UPLOAD = "\uE19E";
inline constexpr std::string_view LAPTOP = "\uE1CD";
inline constexpr std::string_view CIRCLE_CHECK = "\uE226";
inline constexpr std::string_view FOLDER_OPEN = "\uE247";
inline constexpr std::string_view SUN_MOON = "\uE2B2";
inline constexpr std::string_view FOLDER_CHECK = "\uE32E";
inline constexpr std::string_view LIST_RESTART = "\uE452";
inline constexpr std::string_view CIRCLE_USER = "\uE461";
inline constexpr std::string_view KEY_ROUND = "\uE4A3";
inline constexpr std::string_view CLOUD_ALERT = "\uE633";
inline constexpr std::string_view CLOUD_CHECK = "\uE66E";
inline constexpr std::string_view CHECK = "\uE06C";
inline constexpr std::string_view X = "\uE1B2";
inline constexpr std::string_view SEARCH = "\uE151";
inline constexpr std::string_view CHEVRON_UP = "\uE070";

}  // namespace wrenharbor::icons
