// Keyboard use of the kit in headless frames: Tab and Shift+Tab walk the widgets in reading
// order across the side panel and the page, Space and Enter press, fields take the typing
// focus, the focused widget wears a ring in the accent colour; and the record names its cards
// and rows by their titles.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cfloat>

#include "page/headless.hpp"
#include "page/test_page.hpp"
#include "ui/areas.hpp"
#include "ui/keyboard.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::ui {
namespace {

using testing::Headless;

const Drawn* focused() {
  for (const auto& d : recorded())
    if (d.focused) return &d;
  return nullptr;
}

std::vector<std::string> focusable_labels() {
  std::vector<std::string> labels;
  for (const auto& d : recorded())
    if (d.focusable) labels.push_back(d.label);
  return labels;
}

// Whether a line in exactly this colour runs around the rectangle, a little outside it.
bool ring_around(ImU32 colour, const Drawn& d) {
  int outside = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != colour) continue;
      const bool left_or_right = (v.pos.x < d.min.x - 1 && v.pos.x > d.min.x - 6) ||
                                 (v.pos.x > d.max.x + 1 && v.pos.x < d.max.x + 6);
      if (left_or_right && v.pos.y > d.min.y - 6 && v.pos.y < d.max.y + 6) ++outside;
    }
  }
  return outside >= 4;
}

TEST(Keyboard, TabWalksEveryEnabledWidgetInReadingOrderAndShiftTabWalksBack) {
  Headless kit;
  testing::PageState state;
  const auto texts = testing::english();
  auto body = [&] { testing::draw_page(state, texts); };
  kit.frames(3, body);
  EXPECT_EQ(focused(), nullptr);
  const std::vector<std::string> order = focusable_labels();
  // The side panel first, then the page; the disabled "Remove" button is left out.
  ASSERT_GE(order.size(), 10u);
  EXPECT_EQ(order[0], texts.overview);
  EXPECT_EQ(order[1], texts.activity);
  const Drawn* disabled = find_recorded("button", texts.remove);
  ASSERT_NE(disabled, nullptr);
  EXPECT_FALSE(disabled->focusable);

  std::vector<std::string> walked;
  for (std::size_t i = 0; i < order.size(); ++i) {
    kit.key(ImGuiKey_Tab, false, body);
    ASSERT_NE(focused(), nullptr) << i;
    walked.push_back(focused()->label);
  }
  EXPECT_EQ(walked, order);
  // Past the last it starts again at the first; Shift+Tab goes back to the last.
  kit.key(ImGuiKey_Tab, false, body);
  EXPECT_EQ(focused()->label, order.front());
  kit.key(ImGuiKey_Tab, true, body);
  EXPECT_EQ(focused()->label, order.back());
}

TEST(Keyboard, SpaceAndEnterPressTheFocusedWidgetWhichWearsTheAccentRing) {
  Headless kit;
  testing::PageState state;
  const auto texts = testing::english();
  auto body = [&] { testing::draw_page(state, texts); };
  kit.frames(3, body);
  kit.key(ImGuiKey_Tab, false, body);
  kit.key(ImGuiKey_Tab, false, body);
  ASSERT_EQ(focused()->label, texts.activity);
  EXPECT_TRUE(ring_around(theme::palette().accent, *focused()));
  kit.key(ImGuiKey_Enter, false, body);
  EXPECT_EQ(state.page, 1u);
  // On to the page's "Sync now" button (after the side panel's rows), pressed with Space.
  while (focused()->label.find(texts.sync_now) == std::string::npos) kit.key(ImGuiKey_Tab, false, body);
  kit.key(ImGuiKey_Space, false, body);
  EXPECT_EQ(state.clicked, std::vector<std::string>{texts.sync_now});
  // The switch flips on Space as it does on a click.
  while (focused()->role != "switch") kit.key(ImGuiKey_Tab, false, body);
  kit.key(ImGuiKey_Space, false, body);
  EXPECT_TRUE(state.switch_on);
  // A click hides the ring until the keyboard is used again.
  kit.click(*find_recorded("button", texts.overview), body);
  const Drawn* sw = find_recorded("switch", texts.setting_title);
  ASSERT_NE(sw, nullptr);
  EXPECT_FALSE(ring_around(theme::palette().accent, *sw));
}

TEST(Keyboard, AFieldTakesTheTypingFocusAndAPressFromOutsideActsAsAClick) {
  Headless kit;
  testing::PageState state;
  state.with_fields = true;
  const auto texts = testing::english();
  auto body = [&] { testing::draw_page(state, texts); };
  kit.frames(3, body);
  while (focused() == nullptr || focused()->role != "entry") kit.key(ImGuiKey_Tab, false, body);
  EXPECT_EQ(focused()->label, "Name");
  EXPECT_EQ(focused()->text, "Work");
  kit.frames(2, body);
  EXPECT_EQ(ImGui::GetActiveID(), focused()->id);
  ImGui::GetIO().AddInputCharacter('s');
  kit.frames(2, body);
  // Tabbed into, the field's text is selected, so typing replaces it.
  EXPECT_EQ(state.name, "s");
  // The hidden field is reached next; its text never enters the record.
  kit.key(ImGuiKey_Tab, false, body);
  ASSERT_EQ(focused()->role, "password text");
  for (const auto& d : recorded()) EXPECT_EQ(d.text.find("hunter2"), std::string::npos) << d.label;
  // Nor does a field that says it is hidden by its state.
  kit.frame([&] {
    body();
    ImGui::InputText("##other", &state.secret, ImGuiInputTextFlags_Password);
    widgets::last_item("text field", "Secret key", state.secret, "hidden");
  });
  ASSERT_NE(find_recorded("text field", "Secret key"), nullptr);
  EXPECT_EQ(find_recorded("text field", "Secret key")->text, "");

  // A press asked for from outside clicks the widget in the next frame, once.
  press_next_frame(find_recorded("button", texts.provider_b)->id);
  kit.frames(3, body);
  EXPECT_EQ(state.clicked, std::vector<std::string>{texts.provider_b});
  // Pressed so, a field takes the typing focus instead.
  const ImGuiID name = find_recorded("entry", "Name")->id;
  press_next_frame(name);
  kit.frames(2, body);
  EXPECT_EQ(ImGui::GetActiveID(), name);
}

TEST(Keyboard, AnOpenDialogKeepsTheFocusAmongItsWidgetsAndIsNamedByItsHeading) {
  Headless kit;
  testing::PageState state;
  const auto texts = testing::english();
  int kept = 0;
  auto body = [&] {
    testing::draw_page(state, texts);
    ui::modal("sign-out", 320, [&] {
      widgets::card_title("", texts.sign_out, texts.option_a_text);
      if (widgets::secondary(true, "Cancel").clicked) ++kept;
      widgets::danger(true, texts.sign_out);
    });
  };
  kit.frames(3, body);
  // The dialog opens with its first widget focused; Tab never leaves it.
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->label, "Cancel");
  std::vector<std::string> walked;
  for (int i = 0; i < 3; ++i) {
    kit.key(ImGuiKey_Tab, false, body);
    walked.push_back(focused()->label);
  }
  EXPECT_EQ(walked, (std::vector<std::string>{texts.sign_out, "Cancel", texts.sign_out}));
  kit.key(ImGuiKey_Tab, true, body);
  kit.key(ImGuiKey_Enter, false, body);
  EXPECT_EQ(kept, 1);
  const Drawn* dialog = find_recorded("dialog", texts.sign_out);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(recorded()[static_cast<std::size_t>(focused()->parent)].role, "dialog");
}

TEST(Keyboard, CardsAndRowsAreContainersNamedByTheirTitles) {
  Headless kit;
  testing::PageState state;
  state.extra_rows = 2;
  const auto texts = testing::english();
  auto body = [&] { testing::draw_page(state, texts); };
  kit.frames(3, body);
  const auto& r = recorded();
  auto entry = [&](int i) -> const Drawn& { return r[static_cast<std::size_t>(i)]; };
  const Drawn* card = find_recorded("card", texts.card_title);
  ASSERT_NE(card, nullptr);
  const int card_at = static_cast<int>(card - r.data());
  // The switch of the first card sits in a row named by its setting, inside that card.
  const Drawn* sw = find_recorded("switch", texts.setting_title);
  ASSERT_NE(sw, nullptr);
  ASSERT_GE(sw->parent, 0);
  EXPECT_EQ(entry(sw->parent).role, "row");
  EXPECT_EQ(entry(sw->parent).label, texts.setting_title);
  EXPECT_EQ(entry(sw->parent).parent, card_at);
  // Every "Remove" button of the list card stands in a row of its own.
  std::vector<int> rows;
  for (const auto& d : r)
    if (d.role == "button" && d.label == texts.remove && d.focusable) rows.push_back(d.parent);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0], rows[1]);
  // The page header is a row named by the page's title, and containers cover their insides.
  const Drawn* header = find_recorded("row", texts.title);
  ASSERT_NE(header, nullptr);
  EXPECT_LE(card->min.y, sw->min.y);
  EXPECT_GE(card->max.y, sw->max.y);
}

}  // namespace
}  // namespace wrenharbor::ui
