#pragma once
// A page with every widget of the kit, for the interaction tests, the screenshots and the frame
// benchmark. It acts on what the widgets return the way a real page does.

#include <cstddef>
#include <string>
#include <vector>

namespace wrenharbor::ui::testing {

// The page's texts in one language (test data, not the program's own texts).
struct PageTexts {
  std::string overview, activity, settings;
  std::string account_a, account_b;
  std::string title, subtitle, sync_now, change_appearance;
  std::string card_title, card_subtitle;
  std::string setting_title, setting_description;
  std::string system, light, dark;
  std::string keep, online, excluded, keep_hint;
  std::string open_log, remove, sign_out, choose;
  std::string option_a, option_a_text, option_b, option_b_text;
  std::string provider_a, provider_b;
  std::string long_line;
  std::string folder_row;
};
PageTexts english();
PageTexts arabic();

struct PageState {
  bool switch_on = false;
  std::size_t appearance = 0;
  std::size_t keep_state = 0;
  bool keep_enabled = true;
  std::size_t option = 0;
  std::size_t page = 0;
  bool primary_enabled = true;
  std::vector<std::string> clicked;  // labels of the buttons, links and tiles clicked, in order
  int extra_rows = 0;                // more setting rows, for the benchmark
  bool with_fields = false;          // a text field and a hidden one in the first card
  std::string name = "Work";         // the text field's content
  std::string secret = "hunter2";    // the hidden field's content
};

// Draws the side panel and the page into the current window.
void draw_page(PageState& state, const PageTexts& texts);

}  // namespace wrenharbor::ui::testing
