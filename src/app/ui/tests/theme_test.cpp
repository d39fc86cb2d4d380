/*
 * Pins the values that the rest of the kit relies on: the colours and sizes of both palettes, the
 * order of the font fallbacks, the glyphs in the built atlas and the geometry of a shadow. The
 * tests of plain data need no context, while those that look up fonts, draw or switch the mode
 * create a headless kit first.
 */
#include "ui/theme.hpp"

#include <gtest/gtest.h>

#include "page/headless.hpp"
#include "ui/icons.hpp"

namespace wrenharbor::theme {
namespace {

TEST(Theme, WidgetStatesNeverGrowAndOnlyAPressedControlHasTheAccentBorder) {
  for (const Palette* p : {&LIGHT, &DARK}) {
    const Style s = style(*p);
    for (const WidgetVisuals* v : {&s.noninteractive, &s.inactive, &s.hovered, &s.active, &s.open}) {
      // Expansion, rounding and border width are equal in every state, so a control keeps its
      // outline when it is pointed at or pressed.
      EXPECT_EQ(v->expansion, 0);
      EXPECT_EQ(v->rounding, 6);
      EXPECT_EQ(v->border_width, 1);
    }
    EXPECT_EQ(s.active.border, p->accent_border);
    for (const WidgetVisuals* v : {&s.inactive, &s.hovered, &s.open}) EXPECT_EQ(v->border, p->control_border);
    EXPECT_EQ(s.hovered.fill, p->control_hover);
    EXPECT_EQ(s.active.fill, p->control_active);
    // A plain label is drawn in the main text colour, not the non-interactive foreground.
    EXPECT_EQ(s.text, p->text);
    EXPECT_EQ(s.noninteractive.foreground, p->text_secondary);
    // The toolkit stores colours as floats. Converting an 8-bit channel there and back gives the
    // same number, so an exact comparison works.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.toolkit.Colors[ImGuiCol_Text]), p->text);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.toolkit.Colors[ImGuiCol_WindowBg]), p->background);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.toolkit.Colors[ImGuiCol_TextSelectedBg]), p->accent_soft);
    EXPECT_EQ(s.dark, p->dark);
    EXPECT_EQ(s.tooltip_delay, 0.35f);
    EXPECT_FALSE(s.striped);
    EXPECT_FALSE(s.indent_has_vertical_line);
    EXPECT_EQ(s.toolkit.FrameRounding, 6);
    EXPECT_EQ(s.toolkit.WindowRounding, 12);
    EXPECT_EQ(s.toolkit.PopupRounding, 8);
    // Text fields get the interactive height of 28 from their padding around 13-point text.
    EXPECT_EQ(13 + 2 * s.toolkit.FramePadding.y, 28);
  }
}

TEST(Theme, FamiliesFallBackFromWeightToScriptToRegularToIcons) {
  const FontDefinitions defs = font_definitions();
  using V = std::vector<std::string>;
  // The order matters: a glyph is taken from the first font in the list that has it, so the text
  // faces stand before the icons.
  EXPECT_EQ(defs.family(Family::Proportional), (V{"Inter", "Arabic", "lucide", "default"}));
  EXPECT_EQ(defs.family(Family::Monospace), (V{"default", "lucide"}));
  EXPECT_EQ(defs.family(Family::Medium),
            (V{"Inter-Medium", "Arabic-Medium", "Inter", "Arabic", "lucide", "default"}));
  EXPECT_EQ(defs.family(Family::Semibold),
            (V{"Inter-SemiBold", "Arabic-SemiBold", "Inter", "Arabic", "lucide", "default"}));
  EXPECT_EQ(defs.family(Family::Icons), (V{"lucide"}));
  // The five families name eight different fonts between them. The indices below also pin their
  // order in the data.
  ASSERT_EQ(defs.data.size(), 8u);
  EXPECT_EQ(defs.data[1].first, "Inter");
  EXPECT_EQ(defs.data[7].first, "lucide");
  EXPECT_EQ(text_style(TextStyle::Heading).family, Family::Semibold);
  EXPECT_EQ(text_style(TextStyle::Heading).size, 20);
  EXPECT_EQ(text_style(TextStyle::Button).family, Family::Medium);
}

TEST(Theme, TheAtlasHoldsArabicJoinedFormsAndIconsInEveryTextFamilyAndStaysSmall) {
  ui::testing::Headless kit;
  for (Family f : {Family::Proportional, Family::Medium, Family::Semibold}) {
    ImFont* font = find({f, 13});
    SCOPED_TRACE(static_cast<int>(f));
    // FindGlyphNoFallback returns null for a missing glyph, where FindGlyph would return the
    // replacement glyph and hide the gap.
    EXPECT_NE(font->FindGlyphNoFallback(0xFEB3), nullptr);  // seen, initial form
    EXPECT_NE(font->FindGlyphNoFallback(0xFEFB), nullptr);  // lam-alef
    EXPECT_NE(font->FindGlyphNoFallback(0x0436), nullptr);  // Ukrainian
    EXPECT_NE(font->FindGlyphNoFallback(0x1EC7), nullptr);  // Vietnamese
    EXPECT_NE(font->FindGlyphNoFallback(0x2026), nullptr);  // the ellipsis
    for (const auto& icon : icons::ALL) EXPECT_NE(font->FindGlyphNoFallback(icon.code), nullptr) << icon.name;
  }
  EXPECT_NE(find({Family::Icons, 16})->FindGlyphNoFallback(0xE088), nullptr);
  // The icon family has no letters, so text drawn in it by mistake would not show as text.
  EXPECT_EQ(find({Family::Icons, 16})->FindGlyphNoFallback('A'), nullptr);
  // The Arabic letters of the medium family are Noto Sans Arabic Medium, not the regular face.
  const ImFontGlyph* medium = find({Family::Medium, 13})->FindGlyphNoFallback(0xFEB3);
  const ImFontGlyph* regular = find({Family::Proportional, 13})->FindGlyphNoFallback(0xFEB3);
  ASSERT_NE(medium, nullptr);
  ASSERT_NE(regular, nullptr);
  // If the medium family fell through to the regular Arabic face, both glyphs would have the same
  // advance.
  EXPECT_NE(medium->AdvanceX, regular->AdvanceX);
  // Arabic letters are drawn at the em of Inter, not shrunk into the line of the Arabic font.
  const ImFontGlyph* latin = find({Family::Proportional, 13})->FindGlyphNoFallback('o');
  // Y0 and Y1 are the top and bottom of the glyph's quad, so this compares drawn heights and not
  // font sizes.
  EXPECT_GT(regular->Y1 - regular->Y0, 0.6f * (latin->Y1 - latin->Y0));
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // Four bytes per pixel: an atlas of 2048 by 1024 takes exactly 8 MiB and would already fail. The
  // product is computed as a double so that it cannot overflow an int.
  EXPECT_LT(static_cast<double>(w) * h * 4, 8.0 * 1024 * 1024);
}

TEST(Theme, AShadowFallsBelowTheWindowAndFadesOutOverItsBlur) {
  ui::testing::Headless kit;
  const Shadow shadow = style(LIGHT).window_shadow;
  EXPECT_EQ(shadow.offset.y, 10);
  EXPECT_EQ(shadow.blur, 32);
  ImDrawList* list = nullptr;
  kit.frame([&] {
    // The pointer is read after the frame, which works because a window's draw list keeps its
    // vertices until the next frame begins.
    list = ImGui::GetWindowDrawList();
    draw_shadow(list, ImVec2(100, 100), ImVec2(300, 200), 12, shadow);
  });
  float lowest = 0;
  float highest = 1e9f;
  for (const ImDrawVert& v : list->VtxBuffer) {
    // Keeps vertices of the shadow's colour whatever their alpha, since the rings are fainter than
    // the colour itself. Vertices with zero alpha are the outer fringe of the anti-aliasing and
    // would widen the result.
    if ((v.col & ~IM_COL32_A_MASK) != (shadow.colour & ~IM_COL32_A_MASK) || (v.col >> IM_COL32_A_SHIFT) == 0) continue;
    lowest = std::max(lowest, v.pos.y);
    highest = std::min(highest, v.pos.y);
  }
  // Offset 10 down, reaching half the blur beyond the rectangle.
  EXPECT_NEAR(lowest, 200 + 10 + 16, 1.5);
  // The outermost ring gives 94 at the top and 226 at the bottom. The tolerance covers the opaque
  // vertices lying slightly inside the shape.
  EXPECT_NEAR(highest, 100 + 10 - 16, 1.5);
}

TEST(Theme, TheDarkChoiceSwitchesTheToolkitStyleAndThePaletteTogether) {
  ui::testing::Headless kit;
  set_dark(false);
  EXPECT_FALSE(palette().dark);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), LIGHT.background);
  set_dark(true);
  EXPECT_TRUE(current().dark);
  // Compares addresses: palette() returns one of the two constants and not a copy.
  EXPECT_EQ(&palette(), &DARK);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), DARK.background);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]), DARK.text);
}

}  // namespace
}  // namespace wrenharbor::theme
