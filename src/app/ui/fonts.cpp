#include "ui/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "ui/assets.hpp"
#include "ui/icons.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::theme {

namespace {

// The sizes the kit and the pages draw each family at. A size between two of them is drawn with
// the next larger one scaled down; icons scale well, so they are baked at fewer sizes.
const std::map<Family, std::vector<float>>& baked_sizes() {
  static const std::map<Family, std::vector<float>> sizes{
      {Family::Proportional, {11, 12, 12.5f, 13, 14}},
      {Family::Monospace, {12}},
      {Family::Medium, {12, 12.5f, 13, 13.5f, 14}},
      {Family::Semibold, {14, 15, 18, 20, 22}},
      {Family::Icons, {14, 16, 19, 26, 30}},
  };
  return sizes;
}

struct Baked {
  Family family;
  float size;
  ImFont* font;
};

// The baked fonts per atlas (tests make several contexts, each with its own atlas).
std::map<const ImFontAtlas*, std::vector<Baked>>& baked() {
  static std::map<const ImFontAtlas*, std::vector<Baked>> fonts;
  return fonts;
}

// The toolkit sizes a font by its whole line (ascender to descender), not by its em. Noto Sans
// Arabic keeps room for stacked marks and would come out far smaller than Inter at the same
// size, so each fallback text font is sized to draw its letters at the em of the family's first
// font. Returns the em as a share of the line for the font's bytes (1 when it cannot be read).
float em_share(std::string_view bytes) {
  static std::map<const char*, float> shares;
  if (const auto found = shares.find(bytes.data()); found != shares.end()) return found->second;
  float share = 1;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                           0, &face) == 0) {
      const int line = face->ascender - face->descender;
      if (line > 0 && face->units_per_EM > 0) share = static_cast<float>(face->units_per_EM) / static_cast<float>(line);
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  shares.emplace(bytes.data(), share);
  return share;
}

std::string_view bytes_of(const assets::Font& font) {
  return {reinterpret_cast<const char*>(font.bytes.data()), font.bytes.size()};
}

}  // namespace

Font text_style(TextStyle style) {
  switch (style) {
    case TextStyle::Small: return {Family::Proportional, 11};
    case TextStyle::Body: return {Family::Proportional, 13};
    case TextStyle::Button: return {Family::Medium, 13};
    case TextStyle::Heading: return {Family::Semibold, 20};
    case TextStyle::Monospace: return {Family::Monospace, 12};
  }
  return {};
}

const std::vector<std::string>& FontDefinitions::family(Family f) const {
  for (const auto& [name, keys] : families) {
    if (name == f) return keys;
  }
  throw std::out_of_range("no such font family");
}

FontDefinitions font_definitions() {
  // The toolkit's defaults: its built-in font in both of its families.
  FontDefinitions defs;
  defs.data.emplace_back("default", std::string_view{});
  defs.families = {{Family::Proportional, {"default"}}, {Family::Monospace, {"default"}}};
  auto family = [&](Family f) -> std::vector<std::string>& {
    for (auto& [name, keys] : defs.families) {
      if (name == f) return keys;
    }
    return defs.families.emplace_back(f, std::vector<std::string>{}).second;
  };
  for (const auto& font : assets::fonts()) {
    auto same = std::find_if(defs.data.begin(), defs.data.end(), [&](const auto& d) { return d.first == font.key; });
    if (same != defs.data.end()) defs.data.erase(same);
    defs.data.emplace_back(std::string(font.key), bytes_of(font));
  }
  auto& proportional = family(Family::Proportional);
  proportional.insert(proportional.begin(), {"Inter", "Arabic", "lucide"});
  const std::vector<std::string> copy = proportional;
  auto weighted = [&](Family f, std::string latin, std::string arabic) {
    auto& keys = family(f);
    keys = {std::move(latin), std::move(arabic)};
    keys.insert(keys.end(), copy.begin(), copy.end());
  };
  weighted(Family::Medium, "Inter-Medium", "Arabic-Medium");
  weighted(Family::Semibold, "Inter-SemiBold", "Arabic-SemiBold");
  family(Family::Icons) = {"lucide"};
  family(Family::Monospace).push_back("lucide");
  return defs;
}

const ImVector<ImWchar>& glyph_ranges() {
  static const ImVector<ImWchar> ranges = [] {
    ImFontGlyphRangesBuilder builder;
    static const ImWchar fixed[] = {
        0x0020, 0x00FF,  // ASCII and Latin-1
        0x0100, 0x017F,  // Latin Extended-A: names in Czech, Polish, Turkish...
        0x0600, 0x06FF,  // Arabic
        0x1EA0, 0x1EF9,  // Vietnamese letters with two marks
        0x2000, 0x206F,  // spaces, dashes, quotes, the ellipsis
        0xFE70, 0xFEFF,  // Arabic presentation forms: the joined letters FriBidi produces
        0xFFFD, 0xFFFD,  // the replacement character
        0,
    };
    builder.AddRanges(fixed);
    for (const auto& catalog : wrenharbor_core::i18n::CATALOGS) {
      for (std::string_view text : {catalog.common, catalog.app}) {
        if (!text.empty()) builder.AddText(text.data(), text.data() + text.size());
      }
    }
    for (const auto& icon : icons::ALL) builder.AddChar(static_cast<ImWchar>(icon.code));
    ImVector<ImWchar> out;
    builder.BuildRanges(&out);
    return out;
  }();
  return ranges;
}

void add_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions, float scale) {
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  auto& fonts = baked()[&atlas];
  fonts.clear();
  for (const auto& [family, sizes] : baked_sizes()) {
    const auto& keys = definitions.family(family);
    for (float size : sizes) {
      ImFont* merged = nullptr;
      float first_share = 0;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        ImFontConfig config;
        config.MergeMode = i > 0;
        config.FontDataOwnedByAtlas = false;  // the bytes stay in the program's static data
        config.SizePixels = size * scale;
        config.OversampleH = config.OversampleV = 1;
        ImFont* font = nullptr;
        auto data = std::find_if(definitions.data.begin(), definitions.data.end(),
                                 [&](const auto& d) { return d.first == keys[i]; });
        if (data == definitions.data.end()) continue;
        if (data->second.empty()) {
          font = atlas.AddFontDefault(&config);
        } else {
          const float share = em_share(data->second);
          if (i == 0) first_share = share;
          // Icons keep their own size: they are drawn from the "icons" family at the size asked.
          const float points = i == 0 || keys[i] == "lucide" || first_share <= 0 ? size : size * first_share / share;
          const float scaled = points * scale;
          config.SizePixels = scaled;
          font = atlas.AddFontFromMemoryTTF(const_cast<char*>(data->second.data()),
                                            static_cast<int>(data->second.size()), scaled, &config,
                                            glyph_ranges().Data);
        }
        if (merged == nullptr) merged = font;
      }
      fonts.push_back({family, size, merged});
    }
  }
}

ImFont* find(Font font) {
  const auto found = baked().find(ImGui::GetIO().Fonts);
  if (found == baked().end() || found->second.empty()) return ImGui::GetFont();
  ImFont* best = nullptr;
  float best_size = 0;
  ImFont* largest = nullptr;
  float largest_size = 0;
  for (const auto& b : found->second) {
    if (b.family != font.family) continue;
    if (b.size >= font.size - 0.01f && (best == nullptr || b.size < best_size)) {
      best = b.font;
      best_size = b.size;
    }
    if (largest == nullptr || b.size > largest_size) {
      largest = b.font;
      largest_size = b.size;
    }
  }
  return best != nullptr ? best : (largest != nullptr ? largest : ImGui::GetFont());
}

}  // namespace wrenharbor::theme
