// The kit's widgets driven through a headless frame: pointed at, pressed and read back through
// the frame's record, in a left-to-right and a right-to-left language.
#include "ui/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>

#include "page/headless.hpp"
#include "page/test_page.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::widgets {
namespace {

using ui::Drawn;
using ui::testing::Headless;

// The width that positions are mirrored in: x in left to right becomes WIDTH - x in right to left.
constexpr float WIDTH = 1100;

// Runs each of its tests twice, with the parameter true for Arabic (right to left) and false for
// English.
class Direction : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { wrenharbor_core::i18n::set_language(GetParam() ? "ar" : "en"); }
  // The language outlives the test, so it is set back for tests that do not choose one themselves.
  void TearDown() override { wrenharbor_core::i18n::set_language("en"); }
  bool rtl() const { return GetParam(); }
};

// The first recorded widget of the role whose label ends with `label` (labels of buttons with
// an icon begin with the glyph).
const Drawn* find(std::string_view role, std::string_view label) {
  // The result points into the frame's record. Callers that draw again before they are done with
  // an entry copy it first.
  for (const auto& d : ui::recorded()) {
    if (d.role == role && d.label.ends_with(label)) return &d;
  }
  return nullptr;
}

bool has_word(const Drawn* d, std::string_view word) {
  // Both strings are padded with spaces so that whole words match: "on" is found in "on hovered"
  // but not inside "button". A widget that was not found has no words.
  return d != nullptr && (" " + d->state + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

// The bounding box of the vertices drawn in exactly this colour inside the rectangle. Filled shapes
// are anti-aliased: their opaque vertices lie half a point inside the shape.
ImRect painted(ImU32 colour, ImVec2 min, ImVec2 max) {
  // Starts inside out, so that the first added point sets both corners. If no vertex matches, it
  // stays that way, which is what nothing() tests.
  ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      // The colour must match with its alpha, which leaves out the transparent fringe. Half a
      // point of slack keeps vertices that lie on the border of the rectangle.
      if (v.col != colour || v.pos.x < min.x - 0.5f || v.pos.x > max.x + 0.5f || v.pos.y < min.y - 0.5f ||
          v.pos.y > max.y + 0.5f) {
        continue;
      }
      box.Add(v.pos);
    }
  }
  return box;
}
bool nothing(const ImRect& box) { return box.Min.x > box.Max.x; }

TEST(Widgets, EveryWidgetOfThePageMirrorsInRightToLeft) {
  Headless kit(ImVec2(WIDTH, 1400));
  ui::testing::PageState state;
  const auto texts = ui::testing::english();
  // Both passes draw the same English texts, so widths agree and the direction is the one thing
  // that differs.
  auto body = [&] { ui::testing::draw_page(state, texts); };
  wrenharbor_core::i18n::set_language("en");
  // Some rows lay themselves out with widths measured in the frame before, so several frames are
  // drawn before positions are compared.
  kit.frames(3, body);
  // A copy, because the frames drawn next fill the record again.
  const std::vector<Drawn> ltr = ui::recorded();
  wrenharbor_core::i18n::set_language("ar");
  kit.frames(3, body);
  const std::vector<Drawn> rtl = ui::recorded();
  // Set back before the assertions: a failed ASSERT leaves the test at once and would keep Arabic
  // for the tests after it.
  wrenharbor_core::i18n::set_language("en");
  ASSERT_EQ(ltr.size(), rtl.size());
  ASSERT_GT(ltr.size(), 30u);
  for (std::size_t i = 0; i < ltr.size(); ++i) {
    SCOPED_TRACE(ltr[i].role + " " + ltr[i].label);
    ASSERT_EQ(ltr[i].role, rtl[i].role);
    // The edges swap roles: a widget from 40 to 140 in a width of 1100 must lie from 960 to 1060
    // when mirrored.
    EXPECT_NEAR(rtl[i].min.x, WIDTH - ltr[i].max.x, 1.0);
    EXPECT_NEAR(rtl[i].max.x, WIDTH - ltr[i].min.x, 1.0);
    EXPECT_NEAR(rtl[i].min.y, ltr[i].min.y, 0.5);
    EXPECT_NEAR(rtl[i].max.y, ltr[i].max.y, 0.5);
  }
}

TEST_P(Direction, ClicksReachThePageAndDisabledButtonsIgnoreThem) {
  Headless kit;
  ui::testing::PageState state;
  const auto texts = rtl() ? ui::testing::arabic() : ui::testing::english();
  auto body = [&] { ui::testing::draw_page(state, texts); };
  kit.frames(2, body);
  auto click = [&](std::string_view role, const std::string& label) {
    const Drawn* d = find(role, label);
    ASSERT_NE(d, nullptr) << role << " " << label;
    // kit.click draws frames with the body and so renews the record that d points into.
    const Drawn copy = *d;
    kit.click(copy, body);
  };
  // The side panel lies at the start edge.
  const Drawn* nav = find("button", texts.activity);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->min.x < WIDTH / 2, !rtl());

  click("button", texts.activity);
  EXPECT_EQ(state.page, 1u);
  kit.frame(body);  // the click's frame was drawn before the page acted on it
  EXPECT_TRUE(has_word(find("button", texts.activity), "selected"));
  EXPECT_FALSE(has_word(find("button", texts.overview), "selected"));

  EXPECT_TRUE(has_word(find("switch", texts.setting_title), "off"));
  click("switch", texts.setting_title);
  EXPECT_TRUE(state.switch_on);
  kit.frame(body);
  EXPECT_TRUE(has_word(find("switch", texts.setting_title), "on"));

  click("button", texts.dark);
  EXPECT_EQ(state.appearance, 2u);
  kit.frame(body);
  EXPECT_TRUE(has_word(find("button", texts.dark), "selected"));

  click("radio button", texts.option_b);
  EXPECT_EQ(state.option, 1u);

  click("button", texts.sync_now);
  click("link", texts.open_log);
  click("button", texts.provider_b);
  click("button", texts.sign_out);
  click("button", texts.remove);  // drawn disabled
  // The list holds the clicks in the order they were made. The label of the disabled button is
  // missing from it, although that button was clicked last.
  EXPECT_EQ(state.clicked, (std::vector<std::string>{texts.sync_now, texts.open_log, texts.provider_b, texts.sign_out}));
  EXPECT_TRUE(has_word(find("button", texts.remove), "disabled"));

  state.primary_enabled = false;
  kit.frame(body);
  click("button", texts.sync_now);
  // Still four entries: the button that reacted above ignores the click once it is drawn disabled.
  EXPECT_EQ(state.clicked.size(), 4u);
}

TEST_P(Direction, HoverChangesTheLookAndTooltipsWaitForThePointerToRest) {
  Headless kit;
  ui::testing::PageState state;
  const auto texts = rtl() ? ui::testing::arabic() : ui::testing::english();
  auto body = [&] { ui::testing::draw_page(state, texts); };
  kit.frame(body);
  const Drawn icon = *find("button", texts.change_appearance);
  kit.move_to(ui::testing::centre(icon));
  kit.frame(body);
  EXPECT_TRUE(has_word(find("button", texts.change_appearance), "hovered"));
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  EXPECT_EQ(find("tooltip", texts.change_appearance), nullptr);
  // The tooltip delay is 0.35 seconds: after 0.2 it must still be hidden, and after another 0.2,
  // at 0.4 in total, it must show.
  kit.advance(0.2f);
  kit.frame(body);
  EXPECT_EQ(find("tooltip", texts.change_appearance), nullptr);
  kit.advance(0.2f);
  kit.frame(body);
  EXPECT_NE(find("tooltip", texts.change_appearance), nullptr);
  // Away from it, the tooltip goes and the row is at rest again.
  kit.move_to(ImVec2(rtl() ? WIDTH - 600 : 600, 740));
  kit.frame(body);
  EXPECT_EQ(find("tooltip", texts.change_appearance), nullptr);
  EXPECT_FALSE(has_word(find("button", texts.change_appearance), "hovered"));
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
}

TEST_P(Direction, ASegmentThatCannotBeChosenOrIsChosenReturnsNoIndex) {
  Headless kit;
  // The segments are recorded under their first string, which the lookups below use, while the
  // second is the label whose width counts. The last value tells whether the segment can be
  // chosen.
  const std::array<Segment, 3> segments{{{"keep", "Keep", "Keep a copy here", true},
                                         {"online", "Online only", "", true},
                                         {"excluded", "Excluded", "", false}}};
  std::size_t selected = 0;
  bool enabled = true;
  std::vector<std::size_t> chosen;
  float end_x = 0;
  auto body = [&] {
    end_x = rtl() ? 40 : WIDTH - 40;
    // An index comes back in the frame of a choice and is empty otherwise. The control does not
    // store the choice, so the caller has to.
    if (auto i = segmented_at("folder", segments, selected, enabled, end_x, 100)) {
      chosen.push_back(*i);
      selected = *i;
    }
  };
  kit.frame(body);
  const Drawn keep = *ui::find_recorded("radio button", "keep");
  const Drawn online = *ui::find_recorded("radio button", "online");
  const Drawn excluded = *ui::find_recorded("radio button", "excluded");
  EXPECT_TRUE(has_word(&keep, "selected"));
  EXPECT_TRUE(has_word(&excluded, "disabled"));
  // The control's end edge lies at the given x: its right edge, or its left edge in right to left.
  const float outer = rtl() ? keep.max.x + 3 : keep.min.x - 3;
  // The segments lie 3 points inside the control's outline. In left to right the end edge is at
  // 1060 and the outline starts at 1060 minus the width; in right to left it starts at 40 and
  // reaches 40 plus the width.
  EXPECT_NEAR(outer, rtl() ? end_x + segmented_width(std::vector<std::string>{"Keep", "Online only", "Excluded"})
                           : end_x - segmented_width(std::vector<std::string>{"Keep", "Online only", "Excluded"}),
              0.5);
  EXPECT_EQ(keep.min.x < online.min.x, !rtl());
  EXPECT_NEAR(keep.max.y - keep.min.y, 22, 0.01);

  kit.click(excluded, body);
  kit.click(keep, body);
  // Neither click counts: the first segment clicked is disabled and the second is the one already
  // selected.
  EXPECT_TRUE(chosen.empty());
  kit.click(online, body);
  EXPECT_EQ(chosen, std::vector<std::size_t>{1});
  kit.click(online, body);  // already chosen
  EXPECT_EQ(chosen.size(), 1u);

  enabled = false;
  kit.click(keep, body);
  EXPECT_EQ(chosen.size(), 1u);
  // Disabling the whole control marks each segment as disabled, including those that could be
  // chosen on their own.
  for (const auto& d : ui::recorded()) EXPECT_TRUE(has_word(&d, "disabled")) << d.label;
}

TEST_P(Direction, TwoSidedRowsLayTheTextOutWithTheActionsWidthOfTheLastFrame) {
  Headless kit;
  float actions = 100;
  float text_width = 0;
  float text_left = 0;
  float actions_left = 0;
  auto body = [&] {
    text_and_actions([&] { text_width = ui::available_width(); text_left = ui::region_left(); },
                     [&] { actions_left = ui::allocate(ImVec2(actions, 20)).Min.x; });
  };
  kit.frame(body);
  // Nothing is remembered in the first frame, so the text gets the full width, which serves as the
  // base for the later checks.
  const float full = text_width;
  // The measured actions differ from what the row was laid out with, so it asks for another frame.
  // In the second frame the widths agree and no request follows; otherwise the page would repaint
  // without end.
  EXPECT_TRUE(ui::take_repaint_request());
  kit.frame(body);
  EXPECT_NEAR(text_width, full - 100, 0.01);
  EXPECT_FALSE(ui::take_repaint_request());
  // The text at the start, the actions at the end edge.
  EXPECT_EQ(actions_left > text_left, !rtl());
  actions = 100.4f;  // a change of half a point or less is not kept
  // Two frames, since a new width is measured in the first and could take effect in the second.
  kit.frames(2, body);
  EXPECT_NEAR(text_width, full - 100, 0.01);
  actions = 5000;  // never narrower than 80
  kit.frames(2, body);
  EXPECT_EQ(text_width, 80);
}

TEST_P(Direction, UsageBarsAndProgressFillFromTheStartAndClamp) {
  Headless kit;
  const auto& p = theme::palette();
  struct Case {
    std::uint64_t used, total;
    float share;
  };
  // A total of zero must give an empty bar even with something used. 20 of 10 is clamped to a full
  // bar, and 1 of 4 fills a quarter.
  for (const Case c : {Case{0, 0, 0}, Case{5, 0, 0}, Case{20, 10, 1}, Case{1, 4, 0.25f}}) {
    SCOPED_TRACE(std::to_string(c.used) + " of " + std::to_string(c.total));
    kit.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      ui::begin_column(100, 332, ui::rtl());
      account_item("Box", p.success, StorageUse{c.used, c.total}, false);
      ui::end_scope();
    });
    const Drawn row = *ui::find_recorded("button", "Box");
    // Skips the upper 30 points of the row, so that the bar is measured without anything of the
    // same colour above it.
    const ImRect fill = painted(p.accent, ImVec2(row.min.x, row.min.y + 30), row.max);
    const ImRect track =
        painted(p.control_active, ImVec2(row.min.x, row.min.y + 30), row.max);  // the light palette's track
    ASSERT_FALSE(nothing(track));
    // The track checked above is drawn even when the bar is empty; just the fill is left out.
    if (c.share == 0) {
      EXPECT_TRUE(nothing(fill));
      continue;
    }
    ASSERT_FALSE(nothing(fill));
    EXPECT_NEAR(fill.GetWidth(), track.GetWidth() * c.share, 1.5);
    if (rtl()) {
      // The bar begins 42 points in from the row's start edge, which is the right edge here.
      EXPECT_NEAR(fill.Max.x, row.max.x - 42, 1.0);
    } else {
      EXPECT_NEAR(fill.Min.x, row.min.x + 42, 1.0);
    }
  }
  for (float fraction : {0.0f, 0.5f, 2.0f}) {
    kit.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      ui::begin_column(100, 500, ui::rtl());
      progress(fraction);
      ui::end_scope();
    });
    const ImRect fill = painted(p.accent, ImVec2(100, 90), ImVec2(500, 120));
    if (fraction == 0) {
      EXPECT_TRUE(nothing(fill));
      continue;
    }
    // The column is 400 points wide, so a fraction of 0.5 fills 200 and 2.0 stops at 400.
    EXPECT_NEAR(fill.GetWidth(), 400 * std::min(fraction, 1.0f), 1.5);
    EXPECT_NEAR(rtl() ? fill.Max.x : fill.Min.x, rtl() ? 500 : 100, 1.0);
  }
}

TEST_P(Direction, TheSwitchKnobEasesToTheEndEdge) {
  Headless kit;
  bool on = false;
  auto body = [&] {
    if (toggle_at(ImRect(200, 100, 234, 120), ImGui::GetID("switch"), on, "Start at login").clicked) on = !on;
  };
  // Finds the knob by its white vertices and takes the middle of their box.
  auto knob = [&] { return painted(IM_COL32(255, 255, 255, 255), ImVec2(200, 100), ImVec2(234, 120)).GetCenter().x; };
  kit.frame(body);
  // The switch is 34 by 20, so the knob's centre lies 10 points from an end: 200 + 10 = 210 when
  // off in left to right, 234 - 10 = 224 when on. Right to left swaps the two.
  EXPECT_NEAR(knob(), rtl() ? 224 : 210, 0.5);
  kit.click(*ui::find_recorded("switch", "Start at login"), body);
  EXPECT_TRUE(on);
  // The knob moves over several frames, so it is measured after enough of them to come to rest.
  kit.frames(12, body);
  EXPECT_NEAR(knob(), rtl() ? 210 : 224, 0.5);
  EXPECT_TRUE(has_word(ui::find_recorded("switch", "Start at login"), "on"));
  // With the switch on, the accent covers the whole track of 34 points, less about half a point of
  // anti-aliasing at each end.
  EXPECT_EQ(painted(theme::palette().accent, ImVec2(200, 100), ImVec2(234, 120)).GetWidth() > 30, true);
}

TEST_P(Direction, ACutLineShowsTheWholeTextAsItsTooltip) {
  Headless kit;
  const std::string text = rtl() ? ui::testing::arabic().long_line : ui::testing::english().long_line;
  auto body = [&] {
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    ui::begin_column(100, 300, ui::rtl());
    line(text, {theme::Family::Proportional, 12}, theme::palette().text_secondary);
    ui::end_scope();
  };
  kit.frame(body);
  // The line is recorded under its whole text and not the shortened one, which is why the lookup
  // works for a cut line.
  const Drawn cut = *ui::find_recorded("text", text);
  EXPECT_TRUE(has_word(&cut, "cut"));
  EXPECT_LE(cut.max.x - cut.min.x, 200);
  EXPECT_NEAR(rtl() ? cut.max.x : cut.min.x, rtl() ? 300 : 100, 0.5);
  kit.move_to(ui::testing::centre(cut));
  kit.frame(body);
  // The frame before this lets the line see the pointer; then 0.4 seconds pass, more than the
  // delay of 0.35.
  kit.advance(0.4f);
  kit.frame(body);
  EXPECT_NE(ui::find_recorded("tooltip", text), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LeftToRightAndRightToLeft, Direction, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RightToLeft" : "LeftToRight"; });

}  // namespace
}  // namespace wrenharbor::widgets
