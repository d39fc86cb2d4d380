// How widgets look in their states: fills and borders while hovered and pressed, text with icons,
// and the direction that follows the language in both palettes.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "page/headless.hpp"
#include "ui/icons.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::widgets {
namespace {

using ui::testing::Headless;

// Whether any vertex of exactly this colour lies inside the rectangle.
bool painted(ImU32 colour, ImVec2 min, ImVec2 max) {
  // Reads the draw data of the last rendered frame, so call it before the next one begins. The
  // colour must match exactly, alpha included, while positions may lie one pixel outside the
  // rectangle.
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == colour && v.pos.x >= min.x - 1 && v.pos.x <= max.x + 1 && v.pos.y >= min.y - 1 &&
          v.pos.y <= max.y + 1) {
        return true;
      }
    }
  }
  return false;
}

// Walks one button through rest, hover and press, a frame for each, since input set between frames
// only shows in the next one.
TEST(Look, ASecondaryButtonHasTheAccentBorderOnlyWhilePressedAndNeverGrows) {
  Headless kit;
  const auto& p = theme::palette();
  auto body = [] { secondary(true, "Choose folders"); };
  kit.frame(body);
  // Copied rather than kept as a pointer, because the next frame starts a new record and this
  // state is compared with later ones.
  const ui::Drawn rest = *ui::find_recorded("button", "Choose folders");
  EXPECT_TRUE(painted(p.control, rest.min, rest.max));
  EXPECT_TRUE(painted(p.control_border, rest.min, rest.max));
  EXPECT_FALSE(painted(p.accent_border, rest.min, rest.max));
  kit.move_to(ui::testing::centre(rest));
  kit.frame(body);
  const ui::Drawn hovered = *ui::find_recorded("button", "Choose folders");
  EXPECT_TRUE(painted(p.control_hover, hovered.min, hovered.max));
  EXPECT_FALSE(painted(p.accent_border, hovered.min, hovered.max));
  kit.press();
  kit.frame(body);
  const ui::Drawn pressed = *ui::find_recorded("button", "Choose folders");
  EXPECT_TRUE(painted(p.control_active, pressed.min, pressed.max));
  EXPECT_TRUE(painted(p.accent_border, pressed.min, pressed.max));
  // No frame follows, so this only resets the input; the checks below use the copies taken
  // earlier.
  kit.release();
  for (const ui::Drawn* d : {&hovered, &pressed}) {
    EXPECT_EQ(d->min.x, rest.min.x);
    EXPECT_EQ(d->max.x, rest.max.x);
    EXPECT_EQ(d->max.y, rest.max.y);
  }
  EXPECT_GE(rest.max.y - rest.min.y, 32);
}

TEST(Look, AnIconButtonShowsItsStateOnlyWhilePointedAtOrPressed) {
  Headless kit;
  const auto& p = theme::palette();
  auto body = [] { icon_button(icons::SUN_MOON, "Change the appearance"); };
  // The pointer starts far outside the display, so nothing is hovered in this first frame.
  kit.frame(body);
  const ui::Drawn rest = *ui::find_recorded("button", "Change the appearance");
  EXPECT_EQ(rest.max.x - rest.min.x, 32);
  EXPECT_FALSE(painted(p.control_hover, rest.min, rest.max));
  kit.move_to(ui::testing::centre(rest));
  kit.frame(body);
  EXPECT_TRUE(painted(p.control_hover, rest.min, rest.max));
  kit.press();
  kit.frame(body);
  EXPECT_TRUE(painted(p.control_active, rest.min, rest.max));
  // The pressed fill replaces the hover fill instead of being painted over it; otherwise the
  // vertices of both would be found.
  EXPECT_FALSE(painted(p.control_hover, rest.min, rest.max));
}

// The text is split where the font changes: the icon gets 12.5 + 1 = 13.5, and the two spaces stay
// with the word after it. An empty text gives no sections at all.
TEST(Look, TextWithIconsTakesTheIconsFromTheIconFontOneSizeLarger) {
  Headless kit;
  std::string text(icons::MOON);
  text += "  داكن";
  const Job job = mixed(text, {theme::Family::Medium, 12.5f}, theme::LIGHT.text);
  ASSERT_EQ(job.sections.size(), 2u);
  EXPECT_EQ(job.sections[0].text, icons::MOON);
  EXPECT_EQ(job.sections[0].font.family, theme::Family::Icons);
  EXPECT_EQ(job.sections[0].font.size, 13.5f);
  EXPECT_EQ(job.sections[1].text, "  داكن");
  EXPECT_EQ(job.sections[1].font.family, theme::Family::Medium);
  EXPECT_EQ(job.sections[1].font.size, 12.5f);
  EXPECT_TRUE(mixed("", {theme::Family::Medium, 13}, 0).sections.empty());
  // The Arabic word is drawn from Noto Sans Arabic Medium, through the medium family.
  ImFont* medium = theme::find({theme::Family::Medium, 12.5f});
  // The lookup without fallback returns null for a missing glyph, where the ordinary one would
  // return a substitute and hide the gap.
  EXPECT_NE(medium->FindGlyphNoFallback(0xFEAA), nullptr);  // dal, final form
}

// The direction is read inside the body because frame applies the language just before running it.
// Switching the palette in between, in both directions, must leave the mirroring as it was.
TEST(Look, TheLanguageMirrorsTheNextFrameInEitherPaletteAndTheThemeKeepsTheDirection) {
  Headless kit;
  bool seen = false;
  auto body = [&] { seen = ui::rtl(); };
  wrenharbor_core::i18n::set_language("ar");
  kit.frame(body);
  EXPECT_TRUE(seen);
  theme::set_dark(true);
  kit.frame(body);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(theme::current().dark);
  theme::set_dark(false);
  kit.frame(body);
  EXPECT_TRUE(seen);
  wrenharbor_core::i18n::set_language("en");
  kit.frame(body);
  EXPECT_FALSE(seen);
  theme::set_dark(true);
  kit.frame(body);
  EXPECT_FALSE(seen);
}

// Compares the right edge inside and outside the wrapper, then places the same button in both
// languages to show that mirroring moves it from one window edge to the other.
TEST(Look, ThePageWrapperAddsNoScopeLeftToRight) {
  Headless kit;
  // The language is set apart from the headless context, so a new Headless does not reset it.
  wrenharbor_core::i18n::set_language("en");
  float inside = 0;
  float outside = 0;
  kit.frame([&] {
    outside = ui::region_right();
    bidi::page([&] { inside = ui::region_right(); });
  });
  EXPECT_EQ(inside, outside);
  kit.frame([&] {
    bidi::page([&] { primary(true, "Sync now"); });
  });
  const ui::Drawn ltr = *ui::find_recorded("button", "Sync now");
  wrenharbor_core::i18n::set_language("ar");
  kit.frame([&] {
    bidi::page([&] { primary(true, "Sync now"); });
  });
  const ui::Drawn rtl = *ui::find_recorded("button", "Sync now");
  // Back to English before the checks, so that later tests don't start mirrored.
  wrenharbor_core::i18n::set_language("en");
  EXPECT_EQ(ltr.min.x, ImGui::GetStyle().WindowPadding.x);
  // The mirrored button ends one window padding short of the right edge at 1100; half a pixel is
  // allowed for rounding.
  EXPECT_NEAR(rtl.max.x, 1100 - ImGui::GetStyle().WindowPadding.x, 0.5);
}

}  // namespace
}  // namespace wrenharbor::widgets
